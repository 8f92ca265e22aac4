import { act, useState } from "react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import type { AppConfig } from "../app/config";
import { I18nextProvider, i18n, initI18n } from "../i18n";
import { installFakeBridge, type FakeBridge } from "../testing/fakeBridge";
import { flush, render, type Rendered } from "../testing/render";
import SettingsPanel from "./SettingsPanel";

beforeAll(() => initI18n("zh-CN"));

let bridge: FakeBridge;
let view: Rendered | undefined;
let changes: AppConfig[];
let setHostConfig: (c: AppConfig) => void;
let chooseDataDir: ReturnType<typeof vi.fn<() => void>>;

afterEach(() => {
  view?.unmount();
  view = undefined;
  bridge?.remove();
  localStorage.clear();
  document.documentElement.removeAttribute("data-theme");
});

/** The host as the main window is: it keeps the record it is handed. */
function Host({ initial }: { initial: AppConfig }) {
  const [config, setConfig] = useState(initial);
  setHostConfig = setConfig;
  return (
    <SettingsPanel
      config={config}
      onChange={(next) => {
        changes.push(next);
        setConfig(next);
      }}
      onChooseDataDir={chooseDataDir}
      onClose={() => {}}
    />
  );
}

async function mount(config: AppConfig, handlers: Record<string, (args: unknown) => unknown> = {}) {
  changes = [];
  chooseDataDir = vi.fn<() => void>();
  bridge = installFakeBridge({
    update_status: () => ({ status: "idle", currentVersion: "1.2.0" }),
    update_settings_get: () => ({ autoCheck: true, autoDownload: false, checkIntervalHours: 24 }),
    start_shortcut_recording: () => null,
    stop_shortcut_recording: () => null,
    global_shortcut_check: (a) => ({ available: true, conflictType: "none", shortcut: (a as { shortcut: string }).shortcut }),
    ...handlers,
  });
  view = render(
    <I18nextProvider i18n={i18n}>
      <Host initial={config} />
    </I18nextProvider>,
  );
  await flush();
}

const $ = <E extends Element = HTMLElement>(id: string) => document.querySelector<E>(`[data-testid="${id}"]`);
const text = (id: string) => $(id)?.textContent;
const calls = (cmd: string) => bridge.calls.filter((c) => c.cmd === cmd);

async function click(el: Element | null) {
  await act(async () => {
    el!.dispatchEvent(new MouseEvent("click", { bubbles: true }));
  });
  await flush();
}

async function setInput(el: HTMLInputElement, value: string) {
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(el, value);
    el.dispatchEvent(new Event("input", { bubbles: true }));
    el.dispatchEvent(new Event("change", { bubbles: true }));
  });
}

function radios(label: string) {
  const row = [...document.querySelectorAll('[role="radiogroup"]')].find((g) =>
    g.parentElement?.parentElement?.textContent?.startsWith(label),
  );
  return [...(row?.querySelectorAll<HTMLButtonElement>('[role="radio"]') ?? [])];
}

describe("the controls", () => {
  it("show their defaults for a record that lacks the keys", async () => {
    await mount({});
    const on = (key: string) => $(`switch-${key}`)?.getAttribute("aria-checked");
    expect([on("splitScrollSync"), on("openAtCursor"), on("tileDoubleClickToEdit"), on("closeToTray")]).toEqual([
      "true",
      "true",
      "false",
      "false",
    ]);
    expect(
      ["fontSize", "surfaceFontSize", "tabIndentSize", "backgroundDim", "backgroundScale", "backgroundPositionX", "backgroundBlur"].map(
        (k) => text(`slider-${k}-value`),
      ),
    ).toEqual(["14px", "14px", "2", "25%", "100%", "50%", "0px"]);
    expect(radios("主题").some((r) => r.getAttribute("aria-checked") === "true")).toBe(false);
    expect(text("background-name")).toBe("默认背景");
    expect($("background-clear")).toBeNull();
    expect(text("shortcut-global-value")).toBe("未设置");
    expect(text("shortcut-global-message")).toBe("用于打开快捷记录小窗");
    expect($("tile-color-field")).toBeNull();
  });

  it.each<[string, () => Promise<void>, Partial<AppConfig>]>([
    ["a switch", () => click($("switch-noteSurfaceAutoSave")), { noteSurfaceAutoSave: false }],
    ["a switch shown on by default", () => click($("switch-splitScrollSync")), { splitScrollSync: false }],
    ["the surface font slider", () => setInput($<HTMLInputElement>("slider-surfaceFontSize")!, "22"), { surfaceFontSize: 22 }],
    ["the overlay slider", () => setInput($<HTMLInputElement>("slider-backgroundDim")!, "0.4"), { backgroundDim: 0.4 }],
    ["the language", () => click(radios("语言")[1]), { locale: "en-US" }],
    ["the default view", () => click(radios("默认视图")[2]), { defaultViewMode: "preview" }],
  ])("%s hands on the whole record with that one key changed", async (_n, act, changed) => {
    const config: AppConfig = { noteSurfaceAutoSave: true, locale: "zh-CN", fontSize: 16, dataDir: "/d" };
    await mount(config);
    await act();
    expect(changes).toEqual([{ ...config, ...changed }]);
  });

  it("the theme applies in this window at once", async () => {
    document.documentElement.setAttribute("data-theme", "light");
    await mount({ theme: "light" });
    await click(radios("主题")[1]);
    expect(changes.at(-1)?.theme).toBe("dark");
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
  });

  it("the data-directory button asks the host", async () => {
    await mount({ dataDir: "/home/me/notes" });
    expect(text("data-dir")).toBe("/home/me/notes");
    await click($("data-dir-choose"));
    expect(chooseDataDir).toHaveBeenCalledTimes(1);
    expect(changes).toEqual([]);
  });
});

describe("shortcut recording", () => {
  const key = (init: KeyboardEventInit, type = "keydown") =>
    act(async () => {
      window.dispatchEvent(new KeyboardEvent(type, { bubbles: true, cancelable: true, ...init }));
    });
  const record = async () => {
    await click($("shortcut-global-record"));
    await flush();
  };

  it("listens for hook keys before it asks the native side to release the shortcuts", async () => {
    let listening = -1;
    await mount({ globalShortcut: "Ctrl+Alt+N" }, { start_shortcut_recording: () => ((listening = bridge.listenerCount("shortcut-hook-key")), null) });
    await record();
    expect(listening).toBe(1);
    await key({ key: "Escape" });
    await flush();
    expect(bridge.listenerCount("shortcut-hook-key")).toBe(0);
    expect(calls("stop_shortcut_recording")).toHaveLength(1);
  });

  it.each<[string, KeyboardEventInit[], { value: string; message: string; changes: string[] }]>([
    ["Shift+A is refused", [{ key: "Shift", shiftKey: true }, { key: "A", code: "KeyA", shiftKey: true }], {
      value: "Ctrl+Alt+N",
      message: "快捷键需要包含 Ctrl、Option/Alt 或 Command/Meta",
      changes: [],
    }],
    ["Ctrl+Shift+N is checked and taken", [{ key: "Control", ctrlKey: true }, { key: "N", code: "KeyN", ctrlKey: true, shiftKey: true }], {
      value: "Ctrl+Shift+N",
      message: "快捷键 Ctrl+Shift+N 未检测到冲突",
      changes: ["Ctrl+Shift+N"],
    }],
    ["Escape keeps the old one", [{ key: "Escape" }], { value: "Ctrl+Alt+N", message: "用于打开快捷记录小窗", changes: [] }],
    ["Delete clears it", [{ key: "Delete" }], { value: "未设置", message: "快捷键已清空", changes: [""] }],
  ])("%s", async (_n, presses, expected) => {
    await mount({ globalShortcut: "Ctrl+Alt+N" });
    await record();
    expect(text("shortcut-global-value")).toBe("按下快捷键；按 Delete 清空。");
    for (const p of presses) await key(p);
    await flush();
    expect(text("shortcut-global-value")).toBe(expected.value);
    expect(text("shortcut-global-message")).toBe(expected.message);
    expect(changes.map((c) => c.globalShortcut)).toEqual(expected.changes);
    expect(calls("start_shortcut_recording")).toHaveLength(1);
    expect(calls("stop_shortcut_recording")).toHaveLength(1);
  });

  it("shows the held keys while recording", async () => {
    await mount({});
    await record();
    await key({ key: "Shift", shiftKey: true });
    await key({ key: "Control", ctrlKey: true, shiftKey: true });
    expect(text("shortcut-global-value")).toBe("Ctrl + Shift");
    await key({ key: "Shift" }, "keyup");
    expect(text("shortcut-global-value")).toBe("Ctrl");
  });

  it("a shortcut the check finds taken is not used, and the message names it", async () => {
    await mount({ globalShortcut: "Ctrl+Alt+N" }, { global_shortcut_check: () => ({ available: false, conflictType: "registered" }) });
    await record();
    await key({ key: "k", code: "KeyK", ctrlKey: true });
    await flush();
    expect(text("shortcut-global-message")).toBe("快捷键 Ctrl+K 可能已被系统或其他应用占用");
    expect(text("shortcut-global-value")).toBe("Ctrl+Alt+N");
    expect(changes).toEqual([]);
  });

  it.each([
    ["the window losing focus", () => act(async () => window.dispatchEvent(new Event("blur")))],
    ["a press outside the field", () => act(async () => document.body.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })))],
    ["the panel going away", async () => {
      view!.unmount();
      view = undefined;
    }],
  ])("%s ends the recording and binds the shortcuts again", async (_n, end) => {
    await mount({ globalShortcut: "Ctrl+Alt+N" });
    await record();
    await end();
    await flush();
    expect(calls("stop_shortcut_recording")).toHaveLength(1);
    expect(bridge.listenerCount("shortcut-hook-key")).toBe(0);
    expect(changes).toEqual([]);
  });

  it("takes keys the native side reports", async () => {
    await mount({});
    await record();
    await act(async () => bridge.fire("shortcut-hook-key", { key: "F5", ctrl: false, alt: true, shift: false, meta: false }));
    await flush();
    expect(changes.map((c) => c.globalShortcut)).toEqual(["Alt+F5"]);
  });
});

describe("shortcut checks", () => {
  it("only the newest answer counts", async () => {
    const answers: ((v: unknown) => void)[] = [];
    await mount({ globalShortcut: "Ctrl+Alt+N" }, { global_shortcut_check: () => new Promise((r) => answers.push(r)) });
    await click($("shortcut-global-check"));
    expect(text("shortcut-global-check")).toBe("检测中");
    expect($<HTMLButtonElement>("shortcut-global-check")?.disabled).toBe(true);
    await click($("shortcut-global-clear"));
    expect(text("shortcut-global-message")).toBe("快捷键已清空");
    await act(async () => answers[0]({ available: false, conflictType: "registered" }));
    await flush();
    expect(text("shortcut-global-message")).toBe("快捷键已清空");
    expect(changes.map((c) => c.globalShortcut)).toEqual([""]);
  });

  it.each([
    ["a script error shows its own text", () => Promise.reject(new Error("bridge went away")), "bridge went away"],
    ["a command failure shows the generic text", () => Promise.reject({ code: "shortcutRecording", message: "x" }), "快捷键检测失败"],
  ])("%s", async (_n, check, expected) => {
    await mount({ toggleVisibilityShortcut: "Ctrl+Alt+H" }, { global_shortcut_check: check });
    await click($("shortcut-visibility-check"));
    await flush();
    expect(text("shortcut-visibility-message")).toBe(expected);
    expect($("shortcut-visibility-message")?.getAttribute("data-status")).toBe("error");
  });
});

describe("tile colour", () => {
  it("keeps a focused draft while typing and hands on colours only", async () => {
    await mount({ tileColorMode: "custom", tileColor: "#aabbcc" });
    const field = $<HTMLInputElement>("tile-color-text")!;
    expect($<HTMLInputElement>("tile-color-picker")?.value).toBe("#aabbcc");
    await act(async () => field.focus());
    await setInput(field, "#a1");
    // The host's save comes back with its own form meanwhile.
    await act(async () => setHostConfig({ tileColorMode: "custom", tileColor: "#aabbcc" }));
    expect(field.value).toBe("#a1");
    await setInput(field, "xyz");
    expect(changes).toEqual([]);
    await setInput(field, "#A1B2C3");
    expect(changes.map((c) => c.tileColor)).toEqual(["#A1B2C3"]);
    expect($<HTMLInputElement>("tile-color-picker")?.value).toBe("#a1b2c3");
    await act(async () => field.blur());
    await act(async () => setHostConfig({ tileColorMode: "custom", tileColor: "#a1b2c3" }));
    expect(field.value).toBe("#a1b2c3");
    await click($("tile-color-default"));
    expect(changes.at(-1)?.tileColor).toBe("#f6f3ec");
  });
});

describe("background picture", () => {
  it("shows the chosen file's name, stores the copy's path, and clears to the default", async () => {
    await mount(
      { backgroundImagePath: "" },
      {
        "plugin:dialog|open": () => "/home/me/Pictures/holiday.png",
        copy_background_image: () => "/data/backgrounds/bg-1234.png",
      },
    );
    await click($("background-choose"));
    await flush();
    expect(calls("plugin:dialog|open")[0].args).toEqual({
      options: { multiple: false, directory: false, filters: [{ name: "Images", extensions: ["png", "jpg", "jpeg", "webp", "gif"] }] },
    });
    expect(calls("copy_background_image")[0].args).toEqual({ sourcePath: "/home/me/Pictures/holiday.png" });
    expect(changes.map((c) => c.backgroundImagePath)).toEqual(["/data/backgrounds/bg-1234.png"]);
    expect(text("background-name")).toBe("holiday.png");
    expect(localStorage.getItem("backgroundImageName")).toBe("holiday.png");

    await click($("background-clear"));
    expect(changes.map((c) => c.backgroundImagePath)).toEqual(["/data/backgrounds/bg-1234.png", ""]);
    expect(text("background-name")).toBe("默认背景");
    expect(localStorage.getItem("backgroundImageName")).toBeNull();
  });

  it.each<[string, Record<string, () => unknown>]>([
    ["a cancelled dialog", { "plugin:dialog|open": () => null, copy_background_image: () => "/x" }],
    ["a failed copy", { "plugin:dialog|open": () => "/p/a.png", copy_background_image: () => Promise.reject({ code: "io", message: "no" }) }],
  ])("%s changes nothing", async (_n, handlers) => {
    await mount({ backgroundImagePath: "/data/backgrounds/bg-old.jpg" }, handlers);
    await click($("background-choose"));
    await flush();
    expect(changes).toEqual([]);
    expect(text("background-name")).toBe("bg-old.jpg");
  });
});
