import { act } from "react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { initI18n } from "../i18n";
import { installFakeBridge, type FakeBridge } from "../testing/fakeBridge";
import { byText, flush, render, type Rendered } from "../testing/render";
import { ContextMenuProvider } from "./ContextMenuProvider";
import { SURFACE_ACTION_EVENT } from "./surfaceAction";

beforeAll(() => initI18n("zh-CN"));

let bridge: FakeBridge;
let view: Rendered;
let clipboard = "";

async function mount(config: object = {}, clipboardFails = false) {
  bridge = installFakeBridge({
    config_get: () => config,
    "plugin:clipboard-manager|write_text": (args) => {
      if (clipboardFails) throw "clipboard unavailable";
      clipboard = (args as { text: string }).text;
    },
    "plugin:clipboard-manager|read_text": () => {
      if (clipboardFails) throw "clipboard unavailable";
      return clipboard;
    },
  });
  view = render(
    <ContextMenuProvider>
      <p id="plain">plain text</p>
      <input id="field" defaultValue="hello world" />
      <div data-context-menu="tile">
        <span id="tile">tile body</span>
      </div>
    </ContextMenuProvider>,
  );
  await flush();
}

afterEach(() => {
  view.unmount();
  bridge.remove();
  vi.useRealTimers();
});

function rightClick(el: Element, init: MouseEventInit = {}) {
  const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 20, clientY: 30, ...init });
  act(() => {
    el.dispatchEvent(event);
  });
  return event;
}

const menu = () => document.querySelector<HTMLElement>('[role="menu"]');
const item = (label: string) => byText(menu()!, label)!.closest("button") as HTMLButtonElement;

describe("context menu", () => {
  it("suppresses the system menu on plain text and offers none of its own", async () => {
    await mount();
    expect(rightClick(document.getElementById("plain")!).defaultPrevented).toBe(true);
    expect(menu()).toBeNull();
  });

  it("offers Cut and Copy only with a selection in a field", async () => {
    await mount();
    const field = document.getElementById("field") as HTMLInputElement;
    field.setSelectionRange(0, 0);
    rightClick(field);
    expect(menu()?.dataset.contextMenuKind).toBe("edit");
    expect([item("剪切").disabled, item("复制").disabled, item("粘贴").disabled, item("全选").disabled]).toEqual([
      true,
      true,
      false,
      false,
    ]);
    field.setSelectionRange(0, 5);
    rightClick(field);
    expect(item("剪切").disabled).toBe(false);
  });

  it("pastes over the selection, leaves the caret after it and tells the page", async () => {
    await mount();
    clipboard = "there";
    const field = document.getElementById("field") as HTMLInputElement;
    const seen: string[] = [];
    field.addEventListener("input", () => seen.push(field.value));
    field.setSelectionRange(6, 11);
    rightClick(field);
    field.setSelectionRange(11, 11); // WebKit collapses it when the right button is released
    vi.useFakeTimers();
    await act(async () => {
      item("粘贴").click();
    });
    await flush();
    expect(field.value).toBe("hello there");
    expect(field.selectionStart).toBe(11);
    expect(seen).toEqual(["hello there"]);
    expect(menu()?.className).toContain("animate-menu-exit");
    act(() => vi.advanceTimersByTime(150));
    expect(menu()).toBeNull();
  });

  it("cuts the selection to the clipboard", async () => {
    await mount();
    const field = document.getElementById("field") as HTMLInputElement;
    field.setSelectionRange(0, 6);
    rightClick(field);
    await act(async () => item("剪切").click());
    await flush();
    expect(clipboard).toBe("hello ");
    expect(field.value).toBe("world");
    expect(field.selectionStart).toBe(0);
  });

  it("leaves the field and the menu alone when the clipboard fails", async () => {
    await mount({}, true);
    const field = document.getElementById("field") as HTMLInputElement;
    field.setSelectionRange(0, 5);
    rightClick(field);
    await act(async () => item("粘贴").click());
    await flush();
    expect(field.value).toBe("hello world");
    expect(menu()?.className).toContain("animate-menu-enter");
    act(() => {
      document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    });
    expect(menu()?.className).toContain("animate-menu-exit");
  });

  it("Ctrl+right-click on a tile closes it at once while tileCtrlClose is on", async () => {
    await mount({});
    const actions: string[] = [];
    const onAction = (e: Event) => actions.push((e as CustomEvent).detail.action);
    window.addEventListener(SURFACE_ACTION_EVENT, onAction);
    rightClick(document.getElementById("tile")!, { ctrlKey: true });
    expect(actions).toEqual(["close"]);
    expect(menu()).toBeNull();

    act(() => bridge.fire("config-changed", { tileCtrlClose: false }));
    rightClick(document.getElementById("tile")!, { ctrlKey: true });
    expect(menu()?.dataset.contextMenuKind).toBe("tile");
    act(() => item("转为小窗").click());
    expect(actions).toEqual(["close", "switchToPad"]);
    expect(item("取消钉屏").className).toContain("text-red-400");
    window.removeEventListener(SURFACE_ACTION_EVENT, onAction);
  });

  it("a press inside the menu keeps it, a press outside starts closing", async () => {
    await mount();
    rightClick(document.getElementById("tile")!);
    act(() => {
      menu()!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    });
    expect(menu()?.className).toContain("animate-menu-enter");
    act(() => {
      document.getElementById("plain")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    });
    expect(menu()?.className).toContain("animate-menu-exit");
    rightClick(document.getElementById("tile")!); // a new menu cancels the closing
    await new Promise((r) => setTimeout(r, 200));
    expect(menu()?.className).toContain("animate-menu-enter");
  });
});
