import { act } from "react";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { I18nextProvider, i18n, initI18n } from "../i18n";
import type { Note } from "../notes/model";
import { installFakeBridge, type FakeBridge } from "../testing/fakeBridge";
import { flush, historyDrops, render, type Rendered } from "../testing/render";
import { dispatchSurfaceAction } from "../ui";
import type { BoundsOps } from "./bounds";
import { NoteSurface, SURFACE_MODE_EVENT } from "./NoteSurface";
import { SurfaceStore, type SurfaceMode } from "./store";

beforeAll(() => initI18n("zh-CN"));

let bridge: FakeBridge;
let view: Rendered | undefined;
let created = 0;

afterEach(() => {
  view?.unmount();
  view = undefined;
  bridge?.remove();
  document.documentElement.removeAttribute("data-theme");
});

const stillBounds: BoundsOps = {
  read: async () => ({ x: 0, y: 0, width: 260, height: 260 }),
  write: async () => {},
  frame: null,
  now: () => 0,
};

function summary(id: string, title: string, content: string, updatedAt = "2024-03-05T10:00:00Z") {
  return { id, title, fileName: `${id}.md`, category: "", createdAt: updatedAt, updatedAt, wordCount: content.length, preview: content };
}

async function mount(
  { mode = "pad" as SurfaceMode, config = {} as object, notes = [] as ReturnType<typeof summary>[], noteId = undefined as string | undefined } = {},
) {
  created = 0;
  const full = (s: ReturnType<typeof summary>): Note => {
    const { preview, ...rest } = s;
    return { ...rest, content: preview };
  };
  bridge = installFakeBridge(
    {
      config_get: () => ({ noteSurfaceAutoSave: true, ...config }),
      images_get_base_dir: () => "/data",
      notes_list: () => notes,
      notes_get: (a) => full(notes.find((n) => n.id === (a as { id: string }).id)!),
      notes_create: (a) => {
        const r = (a as { request: { title: string; content: string } }).request;
        created++;
        return full(summary(`new-${created}`, r.title, r.content, "2099-01-01T00:00:00Z"));
      },
      notes_update: (a) => {
        const { id, request } = a as { id: string; request: { title: string; content: string } };
        const saved = summary(id, request.title, request.content, "2099-01-01T00:00:00Z");
        notes = notes.map((n) => (n.id === id ? saved : n));
        return full(saved);
      },
      notes_file_stat: () => ({ modifiedAt: 1, size: 1 }),
      open_note_in_editor: () => null,
      "plugin:window|show": () => null,
      "plugin:window|set_focus": () => null,
      "plugin:window|set_always_on_top": () => null,
      "plugin:clipboard-manager|write_text": () => null,
    },
    mode === "tile" ? "tile-n1" : "notepad-1",
  );
  const store = new SurfaceStore({ label: mode === "tile" ? "tile-n1" : "notepad-1", mode, noteId, bounds: stillBounds });
  view = render(
    <I18nextProvider i18n={i18n}>
      <NoteSurface store={store} />
    </I18nextProvider>,
  );
  // The window is shown (and the body focused) two frames after mounting.
  for (let i = 0; i < 100 && store.getState().focusBodyKey === 0; i++) {
    await act(() => new Promise((r) => setTimeout(r, 10)));
  }
  await flush();
  return store;
}

const $ = <E extends Element = HTMLElement>(testId: string) =>
  document.querySelector<E>(`[data-testid="${testId}"]`);
const all = (testId: string) => [...document.querySelectorAll<HTMLElement>(`[data-testid="${testId}"]`)];

// Through the element's own value setter, so React sees the change as typing.
async function typeInto(el: HTMLInputElement | HTMLTextAreaElement, value: string) {
  await act(async () => {
    const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(el, value);
    el.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

async function click(el: Element | null) {
  await act(async () => {
    el!.dispatchEvent(new MouseEvent("click", { bubbles: true }));
  });
  await flush();
}

describe("the pad", () => {
  it("counts characters and shows the state; Ctrl+S makes the note and the tab reads 编辑", async () => {
    await mount();
    expect($("surface-meta")?.textContent).toBe("0 字 · 空");
    expect($("surface-tab-new")?.textContent).toBe("新建");
    await typeInto($<HTMLTextAreaElement>("surface-body")!, "he llo");
    expect($("surface-meta")?.textContent).toBe("5 字 · 未保存");
    await act(async () => {
      document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "s", ctrlKey: true, bubbles: true }));
    });
    await flush();
    expect(created).toBe(1);
    expect($("surface-meta")?.textContent).toBe("5 字 · 已保存");
    expect($("surface-tab-new")?.textContent).toBe("编辑");
  });

  it.each([
    ["on the first line", "ab\ncd", 1, "surface-title", true],
    ["on a later line", "ab\ncd", 4, "surface-body", false],
    ["with a selection", "ab\ncd", [0, 2] as const, "surface-body", false],
  ])("ArrowUp %s", async (_n, text, caret, focused, prevented) => {
    await mount();
    const body = $<HTMLTextAreaElement>("surface-body")!;
    await typeInto(body, text);
    body.focus();
    const [s, e] = typeof caret === "number" ? [caret, caret] : caret;
    body.setSelectionRange(s, e);
    const key = new KeyboardEvent("keydown", { key: "ArrowUp", bubbles: true, cancelable: true });
    await act(async () => {
      body.dispatchEvent(key);
    });
    expect(document.activeElement).toBe($(focused));
    expect(key.defaultPrevented).toBe(prevented);
  });

  it("Enter in the title moves to the body", async () => {
    await mount();
    const title = $<HTMLInputElement>("surface-title")!;
    title.focus();
    await act(async () => {
      title.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
    });
    expect(document.activeElement).toBe($("surface-body"));
  });
});

describe("the open list", () => {
  const notes = [summary("a", "Alpha", "first text"), summary("b", "", "", "2024-03-04T10:00:00Z")];

  it("says when the store is empty", async () => {
    await mount();
    await click($("surface-tab-open"));
    expect($("surface-list-empty")?.textContent).toBe("还没有可打开的笔记");
  });

  it("filters by the search, says when nothing matches, and opens a chosen row", async () => {
    await mount({ notes });
    await click($("surface-tab-open"));
    expect(all("surface-note-row").map((r) => r.textContent)).toEqual(["Alpha03-05first text", "无标题笔记03-04空白笔记"]);
    await typeInto($<HTMLInputElement>("surface-search")!, "zzz");
    expect($("surface-list-empty")?.textContent).toBe("没有匹配的笔记");
    await typeInto($<HTMLInputElement>("surface-search")!, "alp");
    expect(all("surface-note-row").map((r) => r.getAttribute("data-note-id"))).toEqual(["a"]);
    await click($("surface-search-clear"));
    expect(all("surface-note-row")).toHaveLength(2);

    await click($('surface-open-in-editor'));
    expect(bridge.calls.filter((c) => c.cmd === "open_note_in_editor").map((c) => c.args)).toEqual([{ noteId: "a" }]);
    expect($("surface-list-empty")).toBeNull();
    expect($("surface-body")).toBeNull();

    await click(all("surface-note-row")[0]);
    expect($<HTMLTextAreaElement>("surface-body")?.value).toBe("first text");
    expect($("surface-status")?.textContent).toBe("已打开");
    expect($("surface-tab-new")?.textContent).toBe("编辑");
  });
});

describe("the engine's undo history", () => {
  const notes = [summary("a", "Alpha", "first text"), summary("b", "Beta", "second text", "2024-03-04T10:00:00Z")];

  it.each([
    [
      "a note opened from the list",
      true,
      async () => {
        await click($("surface-tab-open"));
        await click(all("surface-note-row")[1]);
        expect($<HTMLTextAreaElement>("surface-body")?.value).toBe("second text");
      },
    ],
    ["typing", false, async () => typeInto($<HTMLTextAreaElement>("surface-body")!, "first text typed")],
    [
      "typing, then the autosave and its answer",
      false,
      async () => {
        await typeInto($<HTMLTextAreaElement>("surface-body")!, "first text typed");
        await act(() => new Promise((r) => setTimeout(r, 1500)));
        await flush();
        expect($("surface-status")?.getAttribute("data-status")).toBe("saved");
      },
    ],
  ])("%s: dropped %s", async (_name, dropped, step) => {
    await mount({ notes, noteId: "a" });
    expect($<HTMLTextAreaElement>("surface-body")?.value).toBe("first text");
    expect((await historyDrops(step)) > 0).toBe(dropped);
  });
});

// The engine takes none of these keys from every input path by itself.
describe("undo and redo keys in the body", () => {
  it.each([
    ["Ctrl+Z", "undo", { key: "z", ctrlKey: true }],
    ["Ctrl+Shift+Z", "redo", { key: "Z", ctrlKey: true, shiftKey: true }],
    ["Ctrl+Y", "redo", { key: "y", ctrlKey: true }],
    ["Ctrl+Alt+Z", null, { key: "z", ctrlKey: true, altKey: true }],
    ["Z alone", null, { key: "z" }],
  ])("%s asks the engine for %s, and the text it gives back is the pad's", async (_name, command, keys) => {
    const store = await mount();
    const field = $<HTMLTextAreaElement>("surface-body")!;
    await typeInto(field, "typed");
    const asked: string[] = [];
    const execCommand = document.execCommand;
    document.execCommand = (name: string) => {
      asked.push(name);
      field.value = "";
      return true;
    };
    try {
      let event!: KeyboardEvent;
      await act(async () => {
        event = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...keys });
        field.dispatchEvent(event);
      });
      expect(asked).toEqual(command ? [command] : []);
      expect(event.defaultPrevented).toBe(command !== null);
      expect(store.getState().body).toBe(command ? "" : "typed");
    } finally {
      document.execCommand = execCommand;
    }
  });
});

describe("the tile", () => {
  const background = () => $("tile-card")!.style.background;

  it("follows the theme live while its colour mode is system, and uses a custom colour normalised", async () => {
    document.documentElement.setAttribute("data-theme", "light");
    const store = await mount({ mode: "tile", config: { tileColorMode: "system", tileColor: "ABC" } });
    expect(background()).toBe("rgb(246, 243, 236)");
    await act(async () => document.documentElement.setAttribute("data-theme", "dark"));
    await flush();
    expect(background()).toBe("rgb(25, 25, 25)");
    await act(async () => store.applyConfig({ tileColorMode: "custom" }));
    expect(background()).toBe("rgb(170, 187, 204)");
    await act(async () => store.applyConfig({ tileColor: "red" }));
    expect(background()).toBe("rgb(246, 243, 236)");
  });

  it("shows the title and text, or 空 without a body", async () => {
    const store = await mount({ mode: "tile" });
    expect($("tile-empty")?.textContent).toBe("空");
    expect($("tile-title")).toBeNull();
    await act(async () => {
      store.editTitle("Heading");
      store.editBody("line one\nline two");
    });
    expect($("tile-title")?.textContent).toBe("Heading");
    expect($("tile-body")?.textContent).toBe("line one\nline two");
    expect(document.querySelectorAll("[data-tile-corner-mark]")).toHaveLength(4);
    expect($("tile-card")?.getAttribute("data-context-menu")).toBe("tile");
  });

  it("double-click edits only when the setting is on and not on the close button", async () => {
    const dbl = (el: Element) =>
      act(async () => {
        el.dispatchEvent(new MouseEvent("dblclick", { bubbles: true, cancelable: true }));
      });
    await mount({ mode: "tile", config: { tileDoubleClickToEdit: false } });
    await dbl($("tile-card")!);
    expect($("surface")?.getAttribute("data-surface-mode")).toBe("tile");
    view!.unmount();
    view = undefined;
    bridge.remove();

    await mount({ mode: "tile", config: { tileDoubleClickToEdit: true } });
    await dbl($("tile-close")!);
    expect($("surface")?.getAttribute("data-surface-mode")).toBe("tile");
    await dbl($("tile-card")!);
    await flush();
    expect($("surface")?.getAttribute("data-surface-mode")).toBe("pad");
  });
});

describe("page events", () => {
  it("menu actions reach the surface; unknown actions and modes do nothing", async () => {
    const store = await mount({ mode: "tile" });
    await act(async () => store.editBody("copy me"));
    await act(async () => {
      window.dispatchEvent(new CustomEvent("tamsel-quirepad:surface-action", { detail: { action: "explode" } }));
      window.dispatchEvent(new CustomEvent(SURFACE_MODE_EVENT, { detail: { mode: "sideways" } }));
      window.dispatchEvent(new CustomEvent(SURFACE_MODE_EVENT, { detail: null }));
    });
    await flush();
    expect($("surface")?.getAttribute("data-surface-mode")).toBe("tile");
    expect(bridge.calls.some((c) => c.cmd.startsWith("plugin:clipboard"))).toBe(false);

    await act(async () => dispatchSurfaceAction("copy"));
    await flush();
    expect(bridge.calls.filter((c) => c.cmd === "plugin:clipboard-manager|write_text").map((c) => c.args)).toEqual([
      { text: "copy me" },
    ]);
    await act(async () => {
      window.dispatchEvent(new CustomEvent(SURFACE_MODE_EVENT, { detail: { mode: "pad" } }));
    });
    await flush();
    expect($("surface")?.getAttribute("data-surface-mode")).toBe("pad");
    expect($("surface-status")?.textContent).toBe("已复制");
  });

  it("listens for its activation and the install round from the start", async () => {
    await mount();
    expect(bridge.listenerCount("notepad:activate")).toBe(1);
    expect(bridge.listenerCount("update://prepare-install")).toBe(1);
  });
});
