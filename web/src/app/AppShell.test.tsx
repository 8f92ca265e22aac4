import { act } from "react";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { I18nextProvider, changeLanguage, i18n, initI18n } from "../i18n";
import { installFakeBridge, installFakeColorScheme, type FakeBridge } from "../testing/fakeBridge";
import { flush, render, type Rendered } from "../testing/render";
import html from "../../index.html?raw";
import { AppShell } from "./AppShell";

beforeAll(() => initI18n("zh-CN"));

let bridge: FakeBridge;
let view: Rendered | undefined;

afterEach(async () => {
  view?.unmount();
  view = undefined;
  bridge?.remove();
  window.history.replaceState(null, "", "/");
  document.documentElement.removeAttribute("data-theme");
  document.documentElement.style.removeProperty("--tab-indent-size");
  await changeLanguage("zh-CN");
});

async function start(search: string, config: object | (() => unknown)) {
  window.history.replaceState(null, "", `/index.html${search}`);
  bridge = installFakeBridge({ config_get: typeof config === "function" ? (config as () => unknown) : () => config });
  view = render(
    <I18nextProvider i18n={i18n}>
      <AppShell />
    </I18nextProvider>,
  );
  await flush();
}

const text = (id: string) => document.querySelector(`[data-testid="${id}"]`)?.textContent;

describe("AppShell", () => {
  it("shows the main window's empty texts in the configured language and follows config-changed", async () => {
    installFakeColorScheme(false);
    await start("", { locale: "zh-CN", theme: "dark", tabIndentSize: 4 });
    expect(text("sidebar-empty")).toBe("还没有笔记");
    expect(text("editor-empty")).toBe("选择或新建一篇笔记");
    expect(text("note-count")).toBe("0 篇笔记");
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    expect(document.documentElement.style.getPropertyValue("--tab-indent-size")).toBe("4");

    await act(async () => bridge.fire("config-changed", { locale: "en-US", theme: "light", tabIndentSize: 0 }));
    await flush();
    expect(text("sidebar-empty")).toBe("No notes yet");
    expect(text("editor-empty")).toBe("Select or create a note");
    expect(text("note-count")).toBe("0 note(s)");
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");
    expect(document.documentElement.style.getPropertyValue("--tab-indent-size")).toBe("0");

    await act(async () => bridge.fire("config-changed", { locale: "zh-HK" }));
    await flush();
    expect(text("sidebar-empty")).toBe("還沒有筆記");
  });

  it("keeps the early theme and the default tab width when the configuration cannot be read", async () => {
    document.documentElement.setAttribute("data-theme", "dark");
    await start("", () => {
      throw { code: "io", message: "unreadable" };
    });
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    expect(document.documentElement.style.getPropertyValue("--tab-indent-size")).toBe("");
    expect(text("editor-empty")).toBe("选择或新建一篇笔记");
  });

  it("a missing tab width becomes 2 and an empty theme follows the system", async () => {
    const scheme = installFakeColorScheme(true);
    await start("", { theme: "" });
    expect(document.documentElement.style.getPropertyValue("--tab-indent-size")).toBe("2");
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    act(() => scheme.set(false));
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");
  });

  it.each([
    ["?view=notepad&noteId=n1&standby=1", "notepad", "n1"],
    ["?view=tile&noteId=n2", "tile", "n2"],
    ["?view=tile&noteId=", "tile", ""],
  ])("%s shows the %s view", async (search, mode, note) => {
    await start(search, { locale: "zh-CN" });
    expect(document.querySelector(".app-window-shell")?.getAttribute("data-view")).toBe(mode);
    const surface = document.querySelector('[data-testid="surface"]');
    expect(surface?.getAttribute("data-surface-mode")).toBe(mode === "tile" ? "tile" : "pad");
    expect(surface?.getAttribute("data-note-id")).toBe(note);
    expect(text("editor-empty")).toBeUndefined();
  });

  it("says in the window's language why the save round that brought it forward did not go on", async () => {
    await start("?view=notepad&noteId=n1", { locale: "en-US" });
    const reason = "Permission denied (os error 13)";
    await act(async () =>
      bridge.fire("save-round-failed", {
        code: "saveRoundFailed",
        message: `窗口 notepad-1 未能保存：${reason}`,
        details: { windowLabel: "notepad-1", reason, round: "closeWindow", requestId: "r" },
      }),
    );
    await flush();
    // The fake bridge knows no note commands: the pad's own start-up toasts come first.
    expect([...document.querySelectorAll('[role="alert"]')].map((e) => e.textContent)).toContain(
      `The notepad could not save, so it was not closed: ${reason}`,
    );
  });

  it("stops listening when it goes away", async () => {
    await start("", {});
    expect(bridge.listenerCount("config-changed")).toBe(3); // the shell, the context menu and the main window
    view!.unmount();
    view = undefined;
    await flush();
    expect(bridge.listenerCount("config-changed")).toBe(0);
  });
});

describe("index page", () => {
  const inline = /<script>([\s\S]*?)<\/script>/.exec(html)![1];

  it("puts its theme script and style block before the module script", () => {
    const head = html.slice(html.indexOf("<head>"), html.indexOf("</head>"));
    const order = ["<script>", "<style>", '<script type="module"'].map((s) => head.indexOf(s));
    expect(order.every((i) => i >= 0)).toBe(true);
    expect([...order].sort((a, b) => a - b)).toEqual(order);
    expect(html).toContain('<html lang="zh-CN">');
    expect(html).toContain("<title>青简</title>");
  });

  it.each([
    [null, true, "dark"],
    [null, false, "light"],
    ["light", true, "light"],
    ["dark", false, "dark"],
    ["system", true, "dark"],
    ["bogus", false, "light"],
  ])("stored %j with a dark system %j sets %s", (stored, dark, expected) => {
    localStorage.clear();
    if (stored) localStorage.setItem("theme-option", stored);
    installFakeColorScheme(dark);
    document.documentElement.removeAttribute("data-theme");
    new Function(inline)();
    expect(document.documentElement.getAttribute("data-theme")).toBe(expected);
  });
});
