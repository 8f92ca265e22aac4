import { act, StrictMode } from "react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import type { AppConfig } from "../app/config";
import { I18nextProvider, i18n, initI18n } from "../i18n";
import { installFakeBridge, type FakeBridge } from "../testing/fakeBridge";
import { byTestId as q, clickTestId as click, flush, historyDrops, render, type Rendered } from "../testing/render";
import { ToastHost } from "../ui";
import { MainWindow } from "./MainWindow";
import { panelModules, type SettingsPanelProps } from "./panels";

beforeAll(() => initI18n("zh-CN"));

let bridge: FakeBridge;
let view: Rendered | undefined;
let settingsProps: SettingsPanelProps | null = null;

function FakeSettings(props: SettingsPanelProps) {
  settingsProps = props;
  return <div data-testid="fake-settings">settings for {props.config.locale}</div>;
}

afterEach(() => {
  view?.unmount();
  view = undefined;
  bridge?.remove();
  delete panelModules.settings;
  settingsProps = null;
  contents = {};
  savedAt = {};
  vi.useRealTimers();
});

// What each note holds on disk; "body" when not named here.
let contents: Record<string, string> = {};
// A save elsewhere moves the note's index time, in the list and the note.
let savedAt: Record<string, string> = {};
const stamped = <T extends { id: string; updatedAt?: string }>(n: T): T =>
  savedAt[n.id] ? { ...n, updatedAt: savedAt[n.id] } : n;

const CONFIG = { locale: "zh-CN", defaultViewMode: "edit", noteAutoSave: true, dataDir: "/d" };

const NOTE = {
  id: "n1",
  title: "First",
  fileName: "n1_First.md",
  category: "",
  createdAt: "2024-01-01T00:00:00Z",
  updatedAt: "2024-01-01T00:00:00Z",
  wordCount: 4,
};

async function start(update: () => unknown = () => ({ status: "idle" }), notes: object[] = [], strict = false) {
  bridge = installFakeBridge({
    config_get: () => CONFIG,
    notes_list: () => (notes as { id: string }[]).map(stamped),
    notes_get: (a) => {
      const id = (a as { id: string }).id;
      return stamped({ ...NOTE, id, content: contents[id] ?? "body" });
    },
    notes_update: (a) => {
      const { id, request } = a as { id: string; request: { title: string; content: string; category: string } };
      // Kept as a disk would keep it: the once-a-second look at the file
      // must find the save there, or it takes the old text for a newer one.
      contents[id] = request.content;
      savedAt[id] = "2024-01-02T00:00:00Z";
      return stamped({ ...NOTE, ...request, id });
    },
    notes_file_stat: (a) => {
      const id = (a as { id: string }).id;
      const size = new TextEncoder().encode(contents[id] ?? "body").length;
      return { size, modifiedAt: Date.parse(savedAt[id] ?? NOTE.updatedAt) };
    },
    categories_list: () => [],
    images_get_base_dir: () => "/d",
    update_status: update,
    "plugin:window|is_maximized": () => false,
    config_save: (a) => (a as { config: AppConfig }).config,
    images_save_from_path: (a) => `images/n1/${(a as { filePath: string }).filePath.split("/").pop()}`,
    open_notepad_window: () => {
      throw "command open_notepad_window not found";
    },
  });
  const ui = (
    <I18nextProvider i18n={i18n}>
      <MainWindow />
      <ToastHost />
    </I18nextProvider>
  );
  view = render(strict ? <StrictMode>{ui}</StrictMode> : ui);
  // The first load shows the split view for a moment; its preview's code loads meanwhile.
  await act(async () => {
    await new Promise((r) => setTimeout(r, 100));
  });
  await flush();
}

const mode = (label: string) =>
  act(() => [...document.querySelectorAll<HTMLElement>('[role="radio"]')].find((b) => b.textContent === label)!.click());
const toasts = () => [...document.querySelectorAll('[role="alert"]')].map((e) => e.textContent);

function setWidth(width: number) {
  Object.defineProperty(window, "innerWidth", { configurable: true, value: width });
  act(() => window.dispatchEvent(new Event("resize")));
}

describe("side panels", () => {
  it("a panel whose code is not there yet reports it and leaves the page as it was", async () => {
    await start();
    await click("settings");
    expect(toasts()).toEqual(["settings panel is not available"]);
    expect(q("panel-slot")).toBeNull();
    expect(q("editor-empty")?.textContent).toBe("选择或新建一篇笔记");
  });

  it("the settings panel gets the configuration; its changes are announced and saved once", async () => {
    panelModules.settings = async () => ({ default: FakeSettings });
    setWidth(1200);
    await start();
    await click("settings");
    expect(q("fake-settings")?.textContent).toBe("settings for zh-CN");
    expect(q("panel-slot")?.className).toContain("relative");

    vi.useFakeTimers();
    act(() => settingsProps!.onChange({ ...CONFIG, locale: "en-US" }));
    act(() => settingsProps!.onChange({ ...CONFIG, locale: "zh-HK" }));
    expect(bridge.emitted.filter((e) => e.event === "config-changed")).toHaveLength(2);
    await act(async () => vi.advanceTimersByTimeAsync(300));
    const saves = bridge.calls.filter((c) => c.cmd === "config_save");
    expect(saves.map((c) => (c.args as { config: AppConfig }).config.locale)).toEqual(["zh-HK"]);
  });

  it("the settings panel shows a record announced by the native side, and the next change carries it", async () => {
    panelModules.settings = async () => ({ default: FakeSettings });
    setWidth(1200);
    await start();
    await click("settings");
    act(() => bridge.fire("config-changed", { ...CONFIG, closeToTray: true }));
    await flush();
    expect(settingsProps!.config.closeToTray).toBe(true);
    vi.useFakeTimers();
    act(() => settingsProps!.onChange({ ...settingsProps!.config, theme: "dark" }));
    await act(async () => vi.advanceTimersByTimeAsync(300));
    const saves = bridge.calls.filter((c) => c.cmd === "config_save");
    expect(saves.map((c) => (c.args as { config: AppConfig }).config)).toEqual([
      expect.objectContaining({ closeToTray: true, theme: "dark" }),
    ]);
  });

  it("in a narrow window the settings panel overlays the content and a press there closes it", async () => {
    panelModules.settings = async () => ({ default: FakeSettings });
    setWidth(1000);
    await start();
    await click("settings");
    expect(q("panel-slot")?.className).toContain("absolute");
    vi.useFakeTimers();
    await act(async () => {
      q("editor")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
      await vi.advanceTimersByTimeAsync(350);
    });
    expect(q("panel-slot")).toBeNull();
  });
});

describe("update indicator", () => {
  it("an update found while the window is open widens the About button with 更新", async () => {
    await start();
    expect(q("about")?.getAttribute("aria-label")).toBe("关于");
    await act(async () => bridge.fire("update://checked", { status: "available", latestVersion: "2.0.0" }));
    expect(q("about")?.getAttribute("aria-label")).toBe("更新");
    expect(q("about")?.textContent).toBe("更新");
  });

  it("an update pending at start shows only the icon", async () => {
    await start(() => ({ status: "downloaded", latestVersion: "2.0.0" }));
    expect(q("about")?.getAttribute("aria-label")).toBe("更新");
    expect(q("about")?.textContent).toBe("");
  });
});

describe("first load", () => {
  it("fills the list and opens the newest note, also when strict mode shows the window twice", async () => {
    await start(undefined, [{ ...NOTE, preview: "body" }], true);
    expect(document.querySelectorAll('[data-testid="note-row"]')).toHaveLength(1);
    expect(q("editor-title")).toHaveProperty("value", "First");
    expect((q("editor-body") as HTMLTextAreaElement).value).toBe("body");
    expect(q("save-state")?.textContent).toBe("已保存");
  });
});

describe("the window gaining the focus", () => {
  // The engine sends two focus events each time the window gains the focus.
  it.each<[string, ("focus" | "blur")[], number]>([
    ["one gain", ["focus", "focus"], 1],
    ["away and back", ["focus", "focus", "blur", "focus", "focus"], 2],
  ])("reads the lists once per gain: %s", async (_, events, reads) => {
    await start();
    const lists = () => bridge.calls.filter((c) => c.cmd === "notes_list").length;
    const before = lists();
    act(() => window.dispatchEvent(new Event("blur")));
    for (const e of events) act(() => window.dispatchEvent(new Event(e)));
    await flush();
    expect(lists() - before).toBe(reads);
  });
});

describe("pictures dropped from the desktop", () => {
  const drop = (paths: string[]) =>
    act(async () => bridge.fire("window://drag-drop", { type: "drop", paths, position: { x: 0, y: 0 } }));
  const body = () => (q("editor-body") as HTMLTextAreaElement).value;

  it("are linked at the caret, and at the end while only the preview shows", async () => {
    await start(undefined, [{ ...NOTE, preview: "body" }]);
    (q("editor-body") as HTMLTextAreaElement).setSelectionRange(0, 0);
    await drop(["/p/a.PNG", "/p/notes.md"]);
    await flush();
    expect(body()).toBe("![](images/n1/a.PNG)\nbody");
    mode("预览");
    await drop(["/p/b.jpeg"]);
    await flush();
    mode("编辑");
    expect(body()).toBe("![](images/n1/a.PNG)\nbody\n![](images/n1/b.jpeg)\n");
    expect(q("save-state")?.textContent).toBe("未保存");
  });
});

describe("outside files dropped from the desktop", () => {
  it("are all listed, the last one opens, and the editor offers no note actions for it", async () => {
    await start(undefined, [{ ...NOTE, preview: "body" }]);
    bridge.calls.length = 0;
    const texts: Record<string, string> = { "/w/One.md": "first", "/w/two.TXT": "second" };
    window.__QUIREPAD__!.invoke = ((cmd: string, args: { path: string }) => {
      bridge.calls.push({ cmd, args });
      if (cmd === "read_external_file") return Promise.resolve(texts[args.path]);
      if (cmd === "get_file_modified_time") return Promise.resolve(5);
      if (cmd === "notes_list") return Promise.resolve([{ ...NOTE, preview: "body" }]);
      return Promise.resolve(null);
    }) as never;
    await act(async () =>
      bridge.fire("window://drag-drop", { type: "drop", paths: ["/w/One.md", "/w/two.TXT", "/w/x.pdf"], position: { x: 0, y: 0 } }),
    );
    await act(async () => {
      await new Promise((r) => setTimeout(r, 50));
    });
    const rows = [...document.querySelectorAll('[data-testid="external-file-row"]')];
    expect(rows.map((r) => r.querySelector('[data-testid="external-file-title"]')?.textContent)).toEqual(["One", "two"]);
    expect(rows.map((r) => r.hasAttribute("data-selected"))).toEqual([false, true]);
    expect(q("note-count")?.textContent).toBe("1 篇笔记 · 2 个外部文件");
    expect(q("meta-where")?.textContent).toBe("外部文件 · /w/two.TXT");
    expect((q("editor-body") as HTMLTextAreaElement).value).toBe("second");
    expect(q("pin")).toHaveProperty("disabled", true);
    expect(q("delete")).toHaveProperty("disabled", true);
    await act(async () => bridge.fire("window://drag-drop", { type: "drop", paths: ["/p/a.png"], position: { x: 0, y: 0 } }));
    await flush();
    expect(bridge.calls.filter((c) => c.cmd === "images_save_from_path")).toEqual([]);
    expect(bridge.calls.filter((c) => c.cmd === "read_external_file")).toHaveLength(2);
  });
});

describe("dropping on the note list", () => {
  it.each([
    ["a row's note id moves that note", "n1", 1],
    ["text dragged out of the editor moves nothing", "some words", 0],
  ])("%s", async (_name, carried, moves) => {
    await start(undefined, [{ ...NOTE, preview: "body" }]);
    const event = new Event("drop", { bubbles: true, cancelable: true });
    Object.defineProperty(event, "dataTransfer", { value: { types: ["text/plain"], getData: () => carried } });
    act(() => {
      q("uncategorized")!.dispatchEvent(event);
    });
    await flush();
    expect(bridge.calls.filter((c) => c.cmd === "notes_move_category")).toHaveLength(moves);
  });
});

describe("window buttons", () => {
  it("a quick notepad that cannot open yet shows the command's failure", async () => {
    await start();
    await click("quick-notepad");
    expect(toasts()).toEqual(["command open_notepad_window not found"]);
  });
});

describe("the engine's undo history", () => {
  const OTHER = { ...NOTE, id: "n2", title: "Second", fileName: "n2_Second.md", preview: "other" };
  const field = () => q("editor-body") as HTMLTextAreaElement;
  const type = (text: string) =>
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(field(), text);
      field().dispatchEvent(new Event("input", { bubbles: true }));
    });

  it.each([
    [
      "another note opened",
      true,
      async () => {
        act(() => document.querySelector<HTMLElement>('[data-testid="note-row"][data-note-id="n2"]')!.click());
        await flush();
        await flush();
        expect(field().value).toBe("other");
      },
    ],
    ["another view of the same note", true, async () => mode("分栏")],
    [
      "a change saved in another window",
      true,
      async () => {
        contents.n1 = "changed elsewhere";
        savedAt.n1 = "2024-02-01T00:00:00Z";
        await act(async () => bridge.fire("notes-changed"));
        await flush();
        expect(field().value).toBe("changed elsewhere");
      },
    ],
    ["typing", false, async () => type("body typed")],
    [
      "typing, then the autosave and its answer",
      false,
      async () => {
        vi.useFakeTimers();
        type("body typed");
        await act(async () => vi.advanceTimersByTimeAsync(2000));
        expect(q("save-state")?.textContent).toBe("已保存");
      },
    ],
  ])("%s: dropped %s", async (_name, dropped, step) => {
    contents = { n2: "other" };
    // The address keeps the note shown last; each case starts from the first.
    window.history.replaceState(null, "", "/");
    await start(undefined, [
      { ...NOTE, preview: "body" },
      { ...OTHER, updatedAt: "2023-12-01T00:00:00Z" },
    ]);
    expect(field().value).toBe("body");
    expect(await historyDrops(step)).toBe(dropped ? 1 : 0);
  });
});
