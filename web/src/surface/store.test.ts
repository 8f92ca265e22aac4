import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { initI18n } from "../i18n";
import type { Note } from "../notes/model";
import { deferred, fullNote, noteFiles, type Deferred } from "../testing/noteFiles";
import { fakeQuestions, installFakeBridge, type FakeBridge } from "../testing/fakeBridge";
import { FOLLOW_INTERVAL_MS } from "../notes/fileFollow";
import type { Bounds, BoundsOps } from "./bounds";
import { AUTOSAVE_DELAY_MS, SurfaceStore, type SurfaceOptions } from "./store";
import { nextTask } from "../ui/nextTask";

vi.mock("../ui", async (original) => ({
  ...(await original<typeof import("../ui")>()),
  showErrorToast: vi.fn(),
  showToast: vi.fn(),
}));
const ui = await import("../ui");
const errorToast = vi.mocked(ui.showErrorToast);
const toast = vi.mocked(ui.showToast);

beforeAll(() => initI18n("zh-CN"));

const FAILURE = { code: "io", message: "disk full" };

/** A native side with a note store in memory and a window that records what it is asked. */
function native(initial: Note[] = [], config: object = { noteSurfaceAutoSave: true }) {
  const { notes, files, stamp, wrote, outsideEdit, outsideRemove, otherWindowSaves, list, get } = noteFiles(initial);
  const state = {
    notes,
    files,
    config,
    /** Saves answer the file's version they wrote. */
    answerFileStat: true,
    /** Runs right after a save wrote a note file, as another program could. */
    afterWrite: null as null | (() => void),
    /** Set to hold the next create or update until it is resolved. */
    gate: null as Deferred | null,
    failSave: null as unknown,
    recycle: null as Deferred | null,
    failRecycle: null as unknown,
    failReport: 0,
  };
  const written = (n: Note): Note => {
    const stat = wrote(n.id, n.content);
    state.afterWrite?.();
    return state.answerFileStat ? { ...n, fileStat: stat } : n;
  };
  const held = async () => {
    if (state.gate) {
      const g = state.gate;
      state.gate = null;
      await g.promise;
    }
    if (state.failSave) throw state.failSave;
  };
  const handlers: Record<string, (args: unknown) => unknown> = {
    config_get: () => state.config,
    images_get_base_dir: () => "/data",
    notes_list: list,
    notes_get: get,
    notes_create: async (a) => {
      await held();
      const r = (a as { request: { title: string; content: string; category: string } }).request;
      const id = `new-${notes.size + 1}`;
      const n = note(id, r.content, { title: r.title, category: r.category, updatedAt: stamp() });
      notes.set(id, n);
      return written(n);
    },
    notes_update: async (a) => {
      await held();
      const { id, request } = a as { id: string; request: { title: string; content: string; category: string } };
      const old = notes.get(id);
      if (!old) throw { code: "noteNotFound", message: "gone" };
      const n = { ...old, title: request.title, content: request.content, category: request.category, updatedAt: stamp() };
      notes.set(id, n);
      return written(n);
    },
    notes_file_stat: (a) => {
      const id = (a as { id: string }).id;
      if (!notes.has(id)) throw { code: "noteNotFound", message: "gone" };
      const f = files.get(id);
      return f ? { ...f } : null;
    },
    notes_delete: (a) => {
      notes.delete((a as { id: string }).id);
      return null;
    },
    recycle_notepad_window: async () => {
      if (state.recycle) await state.recycle.promise;
      if (state.failRecycle) throw state.failRecycle;
      return null;
    },
    open_note_in_editor: () => null,
    start_window_drag_with_offset: () => null,
    update_install_prepare_report: () => {
      if (state.failReport > 0) {
        state.failReport--;
        throw "report channel closed";
      }
      return null;
    },
    "plugin:window|show": () => null,
    "plugin:window|set_focus": () => null,
    "plugin:window|close": () => null,
    "plugin:window|set_always_on_top": () => null,
    "plugin:window|start_dragging": () => null,
    "plugin:clipboard-manager|write_text": () => null,
  };
  return { state, handlers, outsideEdit, outsideRemove, otherWindowSaves };
}

// The notes of these tests are all of one age unless a test says otherwise.
const note = (id: string, content?: string, over: Partial<Note> = {}) =>
  fullNote(id, content, { updatedAt: "2024-01-02T00:00:00Z", ...over });

/** A window whose bounds stay where they are set; frames come when the test says. */
function fakeBounds(start: Bounds = { x: 100, y: 80, width: 260, height: 260 }) {
  const writes: Bounds[] = [];
  let current = { ...start };
  const ops: BoundsOps = {
    read: async () => ({ ...current }),
    write: async (b) => {
      writes.push(b);
      current = { ...b };
    },
    frame: null,
    now: () => 0,
  };
  return { ops, writes, current: () => current };
}

let bridge: FakeBridge;
let store: SurfaceStore;
let fake: ReturnType<typeof native>;

const calls = (cmd: string) => bridge.calls.filter((c) => c.cmd === cmd);
const saves = () => bridge.calls.filter((c) => c.cmd === "notes_create" || c.cmd === "notes_update");

// The long list is taken a page task after it arrives; that task is real
// even while the timers are fake.
async function tick(ms = 0) {
  await nextTask();
  await vi.advanceTimersByTimeAsync(ms);
}

async function start(options: SurfaceOptions & { notes?: Note[]; config?: object; bridgeLabel?: string } = {}) {
  fake = native(options.notes, options.config);
  bridge = installFakeBridge(fake.handlers, options.bridgeLabel ?? options.label ?? "notepad-1");
  store = new SurfaceStore({ label: "notepad-1", bounds: fakeBounds().ops, ...options });
  const started = store.start();
  await tick(50);
  await started;
  return store;
}

beforeEach(() => {
  vi.useFakeTimers();
  errorToast.mockClear();
  toast.mockClear();
});
afterEach(() => {
  store?.dispose();
  bridge?.remove();
  vi.useRealTimers();
});

describe("start-up", () => {
  it.each<[string, SurfaceOptions, { listed: boolean; shown: boolean; onTop: boolean }]>([
    ["a notepad", { mode: "pad" }, { listed: true, shown: true, onTop: false }],
    ["a tile", { mode: "tile", label: "tile-n1" }, { listed: true, shown: true, onTop: true }],
    ["a standby notepad", { standby: true }, { listed: false, shown: false, onTop: false }],
  ])("%s", async (_name, options, expected) => {
    await start(options);
    expect(calls("config_get")).toHaveLength(1);
    expect(calls("notes_list").length > 0).toBe(expected.listed);
    expect(calls("plugin:window|show").length > 0).toBe(expected.shown);
    expect(calls("plugin:window|set_focus").length > 0).toBe(expected.shown);
    expect(store.getState().focusBodyKey > 0).toBe(expected.shown);
    expect(store.getState().entering).toBe(!options.standby);
    expect(calls("plugin:window|set_always_on_top").length > 0).toBe(expected.onTop);
  });

  it("loads the note the view names and reads the surface settings", async () => {
    await start({
      noteId: "a",
      notes: [note("a", "hello")],
      config: { noteSurfaceAutoSave: false, surfaceFontSize: 18, tileColorMode: "custom", tileColor: "ABC", tileRenderMarkdown: true },
    });
    const s = store.getState();
    expect([s.noteId, s.body, s.status, s.tab]).toEqual(["a", "hello", "opened", "new"]);
    expect(s.settings).toMatchObject({ autosave: false, fontSize: 18, renderMarkdown: true, doubleClickToEdit: false });
    expect(s.tileColor).toBe("#aabbcc");
  });

  it("shows a window that was never shown, where no frames run, without waiting for them", async () => {
    const frame = vi.spyOn(window, "requestAnimationFrame").mockImplementation(() => 0);
    const visibility = vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
    try {
      await start({ mode: "tile", label: "tile-n1" });
      expect(calls("plugin:window|show")).toHaveLength(1);
    } finally {
      frame.mockRestore();
      visibility.mockRestore();
    }
  });

  it("a page loaded again in a window already on the screen leaves the window and the keyboard as they are", async () => {
    fake = native();
    fake.handlers["plugin:window|is_visible"] = () => true;
    bridge = installFakeBridge(fake.handlers, "notepad-1");
    store = new SurfaceStore({ label: "notepad-1", bounds: fakeBounds().ops });
    const started = store.start();
    await tick(50);
    await started;
    expect(calls("plugin:window|show")).toHaveLength(0);
    expect(calls("plugin:window|set_focus")).toHaveLength(0);
    expect(store.getState().focusBodyKey).toBe(1);
  });

  it("shows its window even when the note cannot be read, with one error toast", async () => {
    await start({ noteId: "missing" });
    expect(errorToast).toHaveBeenCalledTimes(1);
    expect(calls("plugin:window|show")).toHaveLength(1);
  });
});

describe("saving", () => {
  it("autosaves 900 ms after the last edit, creating the note once, then updating it", async () => {
    await start();
    store.editBody("h");
    await tick(500);
    store.editBody("hello");
    expect(store.getState().status).toBe("dirty");
    await tick(AUTOSAVE_DELAY_MS - 1);
    expect(saves()).toHaveLength(0);
    await tick(1);
    expect(calls("notes_create")).toHaveLength(1);
    expect(store.getState()).toMatchObject({ status: "saved", noteId: "new-1" });
    await tick(100);
    expect(store.getState().notes.map((n) => n.id)).toEqual(["new-1"]);
    store.editBody("hello!");
    await tick(AUTOSAVE_DELAY_MS);
    expect(calls("notes_update")).toEqual([
      { cmd: "notes_update", args: { id: "new-1", request: { title: "", content: "hello!", category: "", seenCategory: "" } } },
    ]);
  });

  it("a save right after typing makes exactly one note, and the pending autosave writes nothing more", async () => {
    await start();
    store.editBody("quick");
    await store.manualSave();
    await tick(3 * AUTOSAVE_DELAY_MS);
    expect(saves().map((c) => c.cmd)).toEqual(["notes_create"]);
    expect(fake.state.notes.size).toBe(1);
  });

  it("queues saves: an edit during a create is written by an update after it", async () => {
    await start();
    store.editBody("one");
    fake.state.gate = deferred();
    const gate = fake.state.gate;
    await tick(AUTOSAVE_DELAY_MS);
    store.editBody("one two");
    const manual = store.manualSave();
    await tick();
    expect(saves().map((c) => c.cmd)).toEqual(["notes_create"]);
    expect(store.getState().status).toBe("dirty");
    gate.resolve();
    await manual;
    expect(saves().map((c) => c.cmd)).toEqual(["notes_create", "notes_update"]);
    expect(fake.state.notes.size).toBe(1);
    expect([...fake.state.notes.values()][0].content).toBe("one two");
    expect(store.getState().status).toBe("saved");
  });

  it("sends the category the note has in the list as the one it saw, so the native side keeps a later move", async () => {
    await start({ noteId: "a", notes: [note("a", "x", { category: "Work" })] });
    store.editBody("y");
    await store.manualSave();
    expect(calls("notes_update")[0].args).toMatchObject({ request: { category: "Work", seenCategory: "Work" } });
  });

  it("a failed save shows the error and the state, and the next edit retries", async () => {
    await start();
    fake.state.failSave = FAILURE;
    store.editBody("text");
    await tick(AUTOSAVE_DELAY_MS);
    expect(store.getState().status).toBe("saveFailed");
    expect(errorToast).toHaveBeenCalledWith(FAILURE);
    fake.state.failSave = null;
    store.editBody("text 2");
    await tick(AUTOSAVE_DELAY_MS);
    expect(store.getState()).toMatchObject({ status: "saved", noteId: "new-1" });
  });

  it.each([
    ["a manual save with the setting on", true, "manual", "tile"],
    ["an autosave with the setting on", true, "auto", "pad"],
    ["a manual save with the setting off", false, "manual", "pad"],
  ] as const)("%s ends in %s mode", async (_n, returns, kind, mode) => {
    await start({ config: { noteSurfaceAutoSave: true, tileSaveReturnsToPin: returns } });
    store.editBody("x");
    if (kind === "manual") await store.manualSave();
    else await tick(AUTOSAVE_DELAY_MS);
    await tick();
    expect(store.getState().mode).toBe(mode);
  });

  it("autosave follows the setting as it changes", async () => {
    await start({ config: { noteSurfaceAutoSave: false } });
    store.editBody("x");
    await tick(2 * AUTOSAVE_DELAY_MS);
    expect(saves()).toHaveLength(0);
    store.applyConfig({ noteSurfaceAutoSave: true });
    await tick(AUTOSAVE_DELAY_MS);
    expect(saves()).toHaveLength(1);
    store.applyConfig({ noteSurfaceAutoSave: false });
    store.editBody("xy");
    await tick(2 * AUTOSAVE_DELAY_MS);
    expect(saves()).toHaveLength(1);
  });

  it("a blank new pad is never autosaved or saved on close", async () => {
    await start();
    store.editBody("a");
    store.editBody("");
    await tick(2 * AUTOSAVE_DELAY_MS);
    await store.close();
    expect(saves()).toHaveLength(0);
  });
});

describe("the list after a save", () => {
  const row = (id: string) => store.getState().notes.find((n) => n.id === id);
  const older = [note("a", "body of a", { updatedAt: "2024-01-01T00:00:00Z" }), note("b")];

  it.each([
    ["a created note", {}, "new-3"],
    ["an updated note", { noteId: "a" }, "a"],
  ])("%s: the summary comes after the frame that shows the save", async (_, options, id) => {
    await start({ notes: older, ...options });
    store.editBody("saved words");
    await tick(AUTOSAVE_DELAY_MS);
    expect(store.getState().status).toBe("saved");
    expect(row(id)?.preview ?? "").not.toBe("saved words");
    await tick(100);
    expect(row(id)!.preview).toBe("saved words");
    expect(store.getState().notes[0].id).toBe(id);
  });

  it.each([
    [
      "a note deleted elsewhere meanwhile stays away",
      (f: typeof fake) => f.state.notes.delete("a"),
      (summary: unknown) => expect(summary).toBeUndefined(),
    ],
    [
      "a newer summary a reload brought meanwhile stays",
      (f: typeof fake) => f.state.notes.set("a", note("a", "written later", { updatedAt: "2099-99" })),
      (summary: unknown) => expect(summary).toMatchObject({ preview: "written later", updatedAt: "2099-99" }),
    ],
    [
      // A move keeps the entry's time, which is then the save's own.
      "a note moved to another category meanwhile stays there",
      (f: typeof fake) => f.state.notes.set("a", { ...f.state.notes.get("a")!, category: "work" }),
      (summary: unknown) => expect(summary).toMatchObject({ preview: "saved words", category: "work" }),
    ],
  ])("%s", async (_, elsewhere, check) => {
    await start({ notes: older, noteId: "a" });
    store.editBody("saved words");
    await tick(AUTOSAVE_DELAY_MS);
    expect(store.getState().status).toBe("saved");
    elsewhere(fake);
    await store.loadList();
    await tick(100);
    check(row("a"));
  });
});

describe("install handshake", () => {
  const report = () => calls("update_install_prepare_report").map((c) => c.args);

  it.each([
    ["nothing unsaved", () => {}, [{ requestId: "r", windowLabel: "notepad-1", status: "ready", message: null }], 0],
    ["unsaved text", () => store.editBody("x"), [{ requestId: "r", windowLabel: "notepad-1", status: "ready", message: null }], 1],
    [
      "unsaved text shown as copied",
      async () => {
        store.editBody("x");
        await store.copy();
      },
      [{ requestId: "r", windowLabel: "notepad-1", status: "ready", message: null }],
      1,
    ],
    [
      "a save that fails",
      () => {
        store.editBody("x");
        fake.state.failSave = FAILURE;
      },
      [{ requestId: "r", windowLabel: "notepad-1", status: "failed", message: "disk full" }],
      1,
    ],
  ])("%s", async (_n, prepare, expected, written) => {
    await start();
    await prepare();
    await store.prepareInstall("r");
    expect(report()).toEqual(expected);
    expect(saves()).toHaveLength(written);
    if (fake.state.failSave) expect(store.getState().status).toBe("saveFailed");
  });

  it("after a failed save it saves again before answering", async () => {
    await start();
    fake.state.failSave = FAILURE;
    store.editBody("x");
    await tick(AUTOSAVE_DELAY_MS);
    expect(store.getState().status).toBe("saveFailed");
    fake.state.failSave = null;
    await store.prepareInstall("r");
    expect(saves()).toHaveLength(2);
    expect(report()).toEqual([{ requestId: "r", windowLabel: "notepad-1", status: "ready", message: null }]);
  });

  it("a report that cannot be sent is followed by a failed one with its text", async () => {
    await start();
    fake.state.failReport = 1;
    await store.prepareInstall("r");
    expect(report()).toEqual([
      { requestId: "r", windowLabel: "notepad-1", status: "ready", message: null },
      { requestId: "r", windowLabel: "notepad-1", status: "failed", message: "report channel closed" },
    ]);
  });

  it('names the window "notepad" when it has no label', async () => {
    await start({ bridgeLabel: "" });
    await store.prepareInstall("r");
    expect(report()[0]).toMatchObject({ windowLabel: "notepad" });
  });
});

describe("closing", () => {
  it("a pad saves unsaved text first, goes back to the pool and starts over empty", async () => {
    await start({ notes: [note("a")] });
    store.editBody("typed");
    await store.close();
    expect(bridge.calls.map((c) => c.cmd).filter((c) => c === "notes_create" || c === "recycle_notepad_window")).toEqual([
      "notes_create",
      "recycle_notepad_window",
    ]);
    expect(calls("recycle_notepad_window")[0].args).toEqual({ label: "notepad-1" });
    expect(fake.state.notes.get("new-2")?.content).toBe("typed");
    expect(store.getState()).toMatchObject({ noteId: null, body: "", title: "", status: "empty", tab: "new", notes: [], closing: false });
    // Back in the pool: changes elsewhere do not load the list.
    const listed = calls("notes_list").length;
    await store.onNotesChanged();
    expect(calls("notes_list")).toHaveLength(listed);
  });

  it.each([
    ["a pad", { label: "notepad-1" }, "recycle_notepad_window"],
    ["a tile", { label: "tile-a", mode: "tile" as const, noteId: "a" }, "plugin:window|close"],
  ])("%s with autosave off saves unsaved text once before it goes", async (_n, options, goes) => {
    await start({ ...options, notes: [note("a")], config: { noteSurfaceAutoSave: false } });
    store.editBody("typed");
    expect(await store.close()).toBe(true);
    expect(saves()).toHaveLength(1);
    expect(calls(goes)).toHaveLength(1);
    await tick(3 * AUTOSAVE_DELAY_MS);
    expect(saves()).toHaveLength(1);
    expect([...fake.state.notes.values()].map((n) => n.content)).toContain("typed");
  });

  it("a save that fails keeps the window and its text", async () => {
    await start();
    store.editBody("typed");
    fake.state.failSave = FAILURE;
    await store.close();
    expect(calls("recycle_notepad_window")).toHaveLength(0);
    expect(store.getState()).toMatchObject({ body: "typed", status: "saveFailed", closing: false });
  });

  it.each([
    ["a notepad window in tile mode", { label: "notepad-1", mode: "tile" as const }],
    ["a tile window in tile mode", { label: "tile-n1", mode: "tile" as const }],
    ["a tile window shown as a pad", { label: "tile-n1", mode: "pad" as const }],
  ])("%s closes its window", async (_n, options) => {
    await start(options);
    await store.close();
    expect(calls("plugin:window|close")).toHaveLength(1);
    expect(calls("recycle_notepad_window")).toHaveLength(0);
  });

  it("a refused recycle keeps the pad as it was and reports", async () => {
    await start();
    store.editBody("typed");
    fake.state.failRecycle = { code: "invalidLabel", message: "no" };
    await store.close();
    expect(store.getState()).toMatchObject({ closing: false, body: "typed" });
    expect(errorToast).toHaveBeenCalledWith({ code: "invalidLabel", message: "no" });
    await store.onNotesChanged();
    expect(calls("notes_list").length).toBeGreaterThan(1);
  });

  it("a re-activation that overtakes the recycle answer keeps what is typed after it", async () => {
    await start();
    fake.state.recycle = deferred();
    const recycle = fake.state.recycle;
    const closing = store.close();
    await tick();
    await store.activate("notepad-1");
    store.editBody("next note");
    recycle.resolve();
    await closing;
    expect(store.getState()).toMatchObject({ body: "next note", status: "dirty", closing: false });
    await tick(AUTOSAVE_DELAY_MS);
    expect(fake.state.notes.size).toBe(1);
  });
});

describe("a close from outside the page", () => {
  const report = () => calls("update_install_prepare_report").map((c) => c.args);

  it.each([
    ["saved, then pooled", null, "ready", null, 1],
    ["the save fails: the window stays", FAILURE, "failed", "disk full", 0],
  ] as const)("%s", async (_n, failure, status, message, recycled) => {
    await start();
    store.editBody("typed");
    if (failure) fake.state.failSave = failure;
    await store.closeOnRequest("c1");
    expect(calls("recycle_notepad_window")).toHaveLength(recycled);
    expect(report()).toEqual([{ requestId: "c1", windowLabel: "notepad-1", status, message: message === null ? null : expect.stringContaining(message) }]);
    if (failure) expect(store.getState()).toMatchObject({ body: "typed", status: "saveFailed", closing: false });
  });

  it("a close of the pad handed out again before the last close's answer came saves what is typed since, and pools it again", async () => {
    await start();
    fake.state.recycle = deferred();
    const recycle = fake.state.recycle;
    const pooled = store.closeOnRequest("c1");
    await tick();
    await store.activate("notepad-1");
    store.editBody("next note");
    const asked = store.closeOnRequest("c2");
    recycle.resolve();
    await Promise.all([pooled, asked]);
    expect([...fake.state.notes.values()].map((n) => n.content)).toEqual(["next note"]);
    expect(calls("recycle_notepad_window")).toHaveLength(2);
    expect(report()).toMatchObject([
      { requestId: "c1", status: "ready" },
      { requestId: "c2", status: "ready" },
    ]);
  });

  // The page of a pad that loads again after its web process was lost: the
  // pool may hand the window out and the user close it before the page has
  // read its settings.
  it.each([
    ["after the close pooled it", true],
    ["while the close still runs", false],
  ])("a pad whose start-up ends %s does not show its window again", async (_n, pooledFirst) => {
    fake = native();
    const config = deferred<object>();
    fake.handlers.config_get = () => config.promise;
    fake.state.recycle = deferred();
    bridge = installFakeBridge(fake.handlers, "notepad-1");
    store = new SurfaceStore({ label: "notepad-1", bounds: fakeBounds().ops });
    const started = store.start();
    await tick();
    const asked = store.closeOnRequest("c1");
    await tick();
    if (pooledFirst) {
      fake.state.recycle.resolve();
      await asked;
    }
    config.resolve({ noteSurfaceAutoSave: true });
    await tick(50);
    await started;
    fake.state.recycle.resolve();
    await asked;
    expect(calls("recycle_notepad_window")).toHaveLength(1);
    expect(calls("plugin:window|show")).toHaveLength(0);
    expect(calls("plugin:window|set_focus")).toHaveLength(0);
  });

  it("while the page's own close runs, it waits for that one and answers with it", async () => {
    await start();
    store.editBody("typed");
    fake.state.recycle = deferred();
    const own = store.close();
    const asked = store.closeOnRequest("c1");
    await tick();
    expect(report()).toHaveLength(0);
    fake.state.recycle.resolve();
    await Promise.all([own, asked]);
    expect(saves()).toHaveLength(1);
    expect(calls("recycle_notepad_window")).toHaveLength(1);
    expect(report()).toMatchObject([{ requestId: "c1", status: "ready" }]);
  });
});

describe("standby and activation", () => {
  it("wakes only for its own label: empty pad shown and focused, then the list loaded", async () => {
    await start({ standby: true, notes: [note("a")] });
    await store.onNotesChanged();
    expect(calls("notes_list")).toHaveLength(0);
    await store.activate("notepad-2");
    expect(calls("plugin:window|show")).toHaveLength(0);
    await store.activate("notepad-1");
    await tick();
    expect(calls("notes_list")).toHaveLength(0);
    expect(calls("plugin:window|show")).toHaveLength(1);
    // After the empty pad's first frames: a whole list read first would hold the page while it paints.
    await tick(50);
    const s = store.getState();
    expect([s.mode, s.tab, s.status, s.noteId, s.entering]).toEqual(["pad", "new", "empty", null, false]);
    expect(s.notes.map((n) => n.id)).toEqual(["a"]);
    expect(calls("plugin:window|show")).toHaveLength(1);
    expect(calls("plugin:window|set_focus")).toHaveLength(1);
    expect(s.focusBodyKey).toBe(1);
  });
});

describe("notes-changed", () => {
  it.each([
    ["without unsaved edits the shown note is reloaded", false, "changed elsewhere"],
    ["with unsaved edits the text stays", true, "mine"],
  ])("%s", async (_n, edit, expected) => {
    await start({ noteId: "a", notes: [note("a", "original")], config: { noteSurfaceAutoSave: false } });
    if (edit) store.editBody("mine");
    fake.otherWindowSaves("a", "changed elsewhere");
    await store.onNotesChanged();
    expect(store.getState().body).toBe(expected);
  });

  it.each<[string, () => unknown, string, number]>([
    ["this pad's own save", () => (store.editBody("mine"), store.save("manual")), "mine", 0],
    ["another window's save", () => fake.otherWindowSaves("a", "from the editor"), "from the editor", 1],
  ])("after %s the announcement reads the note back only when the index has moved past the pad's text", async (_n, act, body, reads) => {
    await start({ noteId: "a", notes: [note("a", "original")], config: { noteSurfaceAutoSave: false } });
    await act();
    const before = calls("notes_get").length;
    await store.onNotesChanged();
    expect(calls("notes_get").length - before).toBe(reads);
    expect(store.getState().body).toBe(body);
  });
});

describe("leaving a note with unsaved text", () => {
  const leave = {
    "choosing another note": () => store.openFromList("b"),
    "the first tab": () => store.clear(),
  };

  it.each(Object.keys(leave))("%s saves it first with autosave on", async (how) => {
    await start({ noteId: "a", notes: [note("a"), note("b", "bee")] });
    store.editBody("edited a");
    await leave[how as keyof typeof leave]();
    expect(fake.state.notes.get("a")?.content).toBe("edited a");
    expect(store.getState().noteId).toBe(how === "the first tab" ? null : "b");
  });

  it.each(Object.keys(leave))("%s keeps the note when that save fails", async (how) => {
    await start({ noteId: "a", notes: [note("a"), note("b", "bee")] });
    store.editBody("edited a");
    fake.state.failSave = FAILURE;
    await leave[how as keyof typeof leave]();
    expect(store.getState()).toMatchObject({ noteId: "a", body: "edited a", status: "saveFailed" });
  });

  it("with autosave off the edit is dropped and nothing is written", async () => {
    await start({ noteId: "a", notes: [note("a"), note("b", "bee")], config: { noteSurfaceAutoSave: false } });
    store.editBody("edited a");
    await store.openFromList("b");
    expect(saves()).toHaveLength(0);
    expect(store.getState()).toMatchObject({ noteId: "b", body: "bee", status: "opened" });
  });

  it("a note chosen in the list opens in pad mode, and the editor button only asks the main window", async () => {
    await start({ notes: [note("b", "bee")] });
    store.showOpenList();
    await store.openInEditor("b");
    expect(calls("open_note_in_editor")[0].args).toEqual({ noteId: "b" });
    expect(calls("notes_get")).toHaveLength(0);
    await store.openFromList("b");
    expect(store.getState()).toMatchObject({ tab: "new", mode: "pad", status: "opened", body: "bee" });
  });
});

describe("mode switch", () => {
  it("keeps the window's rectangle, sets the tile on top and reports an unpin on the way back", async () => {
    const bounds = fakeBounds({ x: 333, y: 222, width: 301, height: 277 });
    await start({ noteId: "a", notes: [note("a")], bounds: bounds.ops });
    await store.switchMode("tile");
    expect(store.getState().mode).toBe("tile");
    expect(calls("plugin:window|set_always_on_top").at(-1)?.args).toEqual({ value: true });
    expect(bounds.writes.at(-1)).toEqual({ x: 333, y: 222, width: 301, height: 277 });
    expect(bridge.emitted).toEqual([]);
    await store.switchMode("pad");
    expect(bridge.emitted).toEqual([{ event: "tile-window-unpinned", payload: "a" }]);
    expect(bounds.current()).toEqual({ x: 333, y: 222, width: 301, height: 277 });
  });

  it("a new note leaves tile mode without an unpin", async () => {
    await start({ mode: "tile" });
    await store.switchMode("pad");
    expect(bridge.emitted).toEqual([]);
  });

  it.each([["sideways"], [undefined], ["PAD"]])("mode %j does nothing", async (mode) => {
    await start();
    await store.switchMode(mode);
    expect(store.getState().mode).toBe("pad");
  });

  it("a failed bounds step is reported", async () => {
    const bounds = fakeBounds();
    bounds.ops.write = () => Promise.reject("window gone");
    await start({ bounds: bounds.ops });
    await store.switchMode("tile");
    expect(errorToast).toHaveBeenCalledWith("window gone");
    expect(store.getState().mode).toBe("tile");
  });

  it.each([
    ["with autosave off a stored note", { config: { noteSurfaceAutoSave: false }, noteId: "a" }, 0],
    ["a note without an id", {}, 1],
  ])("pinning %s is saved %i times", async (_n, options, written) => {
    await start({ notes: [note("a")], ...options });
    store.editBody("unsaved text");
    await store.pin();
    expect(saves()).toHaveLength(written);
    expect(store.getState()).toMatchObject({ mode: "tile", body: "unsaved text" });
  });
});

describe("copy", () => {
  it("shows copied while the unsaved text is still autosaved", async () => {
    await start();
    store.editBody("to copy");
    await tick(300);
    await store.copy();
    expect(calls("plugin:clipboard-manager|write_text")[0].args).toEqual({ text: "to copy" });
    expect(store.getState().status).toBe("copied");
    expect(store.hasUnsaved()).toBe(true);
    await tick(AUTOSAVE_DELAY_MS);
    expect(fake.state.notes.get("new-1")?.content).toBe("to copy");
    expect(store.getState().status).toBe("saved");
  });

  it("without the native side it says copying is not supported", async () => {
    await start();
    bridge.remove();
    await store.copy();
    expect(errorToast).toHaveBeenCalledWith(new Error("当前环境不支持复制"));
  });
});

describe("moving a tile", () => {
  const press = (detail = 1, button = 0) => store.pressToMove({ button, detail, screenX: 500, screenY: 400 });

  it("with double-click to edit off the native drag starts at the press, and a double-click does nothing", async () => {
    await start({ mode: "tile", config: { tileDoubleClickToEdit: false } });
    press();
    expect(calls("plugin:window|start_dragging")).toHaveLength(1);
    expect(store.doubleClickTile()).toBe(false);
    expect(store.getState().mode).toBe("tile");
  });

  it.each([
    ["a move of 4.2 px", [[1, 503, 403]], null],
    ["a move of 5 px", [[1, 503, 404]], { dx: 3, dy: 4 }],
    ["a release first", [["up"], [1, 510, 410]], null],
    ["a move after the button was let go elsewhere", [[0, 503, 404], [1, 510, 410]], null],
  ] as const)("with double-click to edit on, %s", async (_n, moves, expected) => {
    await start({ mode: "tile", config: { tileDoubleClickToEdit: true } });
    press();
    for (const m of moves) {
      if (m[0] === "up") store.pointerReleased();
      else store.pointerMoved(m[0], m[1], m[2]);
    }
    expect(calls("plugin:window|start_dragging")).toHaveLength(0);
    expect(calls("start_window_drag_with_offset").map((c) => c.args)).toEqual(expected ? [expected] : []);
  });

  it("the second press of a double-click starts nothing and the double-click edits", async () => {
    await start({ mode: "tile", config: { tileDoubleClickToEdit: true } });
    press(2);
    store.pointerMoved(1, 600, 600);
    expect(calls("start_window_drag_with_offset")).toHaveLength(0);
    expect(store.doubleClickTile()).toBe(true);
    await tick();
    expect(store.getState().mode).toBe("pad");
  });

  it("in pad mode the header drags at once, with the primary button only", async () => {
    await start({ config: { tileDoubleClickToEdit: true } });
    press(1, 2);
    press(1, 0);
    expect(calls("plugin:window|start_dragging")).toHaveLength(1);
  });
});

describe("following the note's file on disk", () => {
  const LOAD = "笔记「title a」的文件已被其他程序修改，是否载入磁盘上的版本？未保存的更改将丢失。";
  const OVERWRITE = "笔记「title a」的文件已被其他程序修改。是否用编辑器中的内容覆盖它？取消则不写入。";
  const onDisk = (id = "a") => fake.state.notes.get(id)!.content;
  const contents = () => [...fake.state.notes.values()].map((n) => n.content).sort();

  it.each([
    ["an appended line", "alpha\n", "alpha\nappended\n"],
    ["an edit of the same size", "alpha\n", "ALPHA\n"],
  ])("a pad without unsaved text shows %s at the next look, asking nothing", async (_n, before, after) => {
    await start({ notes: [note("a", before)], noteId: "a" });
    const questions = fakeQuestions(fake.handlers);
    fake.outsideEdit("a", after);
    await tick(FOLLOW_INTERVAL_MS);
    expect(store.getState().body).toBe(after);
    expect(store.hasUnsaved()).toBe(false);
    expect(questions.asked).toEqual([]);
    expect(saves()).toHaveLength(0);
  });

  it("with unsaved text it asks once, keeping the text by default; nothing is written over the file meanwhile", async () => {
    await start({ notes: [note("a", "beta")], noteId: "a" });
    const questions = fakeQuestions(fake.handlers);
    store.editBody("beta mine");
    fake.outsideEdit("a", "GAMMA");
    // The question stays open across further looks and the autosave's time.
    await tick(FOLLOW_INTERVAL_MS);
    await tick(3 * AUTOSAVE_DELAY_MS);
    expect(questions.asked).toEqual([LOAD]);
    expect(questions.keeps).toEqual(["cancel"]);
    questions.answerNext(false);
    await tick(3 * FOLLOW_INTERVAL_MS);
    store.editBody("beta mine!");
    await tick(3 * AUTOSAVE_DELAY_MS);
    expect(questions.asked).toEqual([LOAD]);
    expect(saves()).toHaveLength(0);
    expect(onDisk()).toBe("GAMMA");
    expect(store.getState()).toMatchObject({ body: "beta mine!", status: "dirty" });
  });

  it.each([
    ["OK on the first question loads the disk's text", [true], [LOAD], "GAMMA", "GAMMA"],
    ["cancel, then Save asks to overwrite; cancel writes nothing", [false, false], [LOAD, OVERWRITE], "mine", "GAMMA"],
    ["cancel, then Save asks to overwrite; OK writes the pad's text", [false, true], [LOAD, OVERWRITE], "mine", "mine"],
  ])("%s", async (_n, answers, asked, body, disk) => {
    await start({ notes: [note("a", "beta")], noteId: "a", config: { noteSurfaceAutoSave: false } });
    const questions = fakeQuestions(fake.handlers, answers);
    store.editBody("mine");
    fake.outsideEdit("a", "GAMMA");
    await tick(FOLLOW_INTERVAL_MS);
    await store.manualSave();
    expect(questions.asked).toEqual(asked);
    expect(questions.keeps.every((k) => k === "cancel")).toBe(true);
    expect(store.getState().body).toBe(body);
    expect(onDisk()).toBe(disk);
  });

  // Another program's `rm` of the file, the index still listing the note.
  it.each([
    ["a pad without unsaved text keeps showing it, saving nothing", false, "beta", "beta"],
    ["unsaved text is written back by the autosave", true, "beta mine", "beta mine"],
  ])("a removed file is told once until it is seen again: %s", async (_n, typing, body, disk) => {
    const GONE = "笔记「title a」的文件已被其他程序删除，保存时将重新写入编辑器中的内容";
    await start({ notes: [note("a", "beta")], noteId: "a" });
    const questions = fakeQuestions(fake.handlers);
    if (typing) store.editBody("beta mine");
    const restore = fake.outsideRemove("a");
    await tick(3 * FOLLOW_INTERVAL_MS);
    const told = () => toast.mock.calls.filter(([text]) => text === GONE).length;
    expect(told()).toBe(1);
    expect(store.getState().body).toBe(body);
    expect(saves()).toHaveLength(typing ? 1 : 0);
    expect(onDisk()).toBe(disk);
    expect(questions.asked).toEqual([]);
    // Back on disk (the pad's save, or the trash), and then removed again: said again.
    if (!typing) restore();
    await tick(FOLLOW_INTERVAL_MS);
    fake.outsideRemove("a");
    await tick(FOLLOW_INTERVAL_MS);
    expect(told()).toBe(2);
  });

  it("a save of this application's other window is taken over as before, unasked", async () => {
    await start({ notes: [note("a", "beta")], noteId: "a" });
    const questions = fakeQuestions(fake.handlers);
    fake.otherWindowSaves("a", "from the editor");
    await tick(FOLLOW_INTERVAL_MS);
    expect(store.getState().body).toBe("from the editor");
    store.editBody("pad text");
    fake.otherWindowSaves("a", "from the editor again");
    await tick(FOLLOW_INTERVAL_MS + AUTOSAVE_DELAY_MS);
    expect(questions.asked).toEqual([]);
    expect(onDisk()).toBe("pad text");
  });

  it.each([
    ["answering the saves with the version they wrote", true],
    ["looking at the file after each save", false],
  ])("the pad's own saves are not taken for outside changes, %s", async (_n, answerFileStat) => {
    await start({ notes: [note("a", "beta")], noteId: "a" });
    fake.state.answerFileStat = answerFileStat;
    const questions = fakeQuestions(fake.handlers);
    store.editBody("one");
    await tick(AUTOSAVE_DELAY_MS);
    store.editBody("two");
    await tick(AUTOSAVE_DELAY_MS + 3 * FOLLOW_INTERVAL_MS);
    expect(questions.asked).toEqual([]);
    expect(saves()).toHaveLength(2);
    expect(store.getState()).toMatchObject({ body: "two", status: "saved" });
  });

  it("a write of the same size by another program right after the pad's save is not taken for the pad's", async () => {
    await start({ notes: [note("a", "beta")], noteId: "a" });
    fake.state.afterWrite = () => {
      fake.state.afterWrite = null;
      fake.outsideEdit("a", "MINE");
    };
    store.editBody("mine");
    await tick(AUTOSAVE_DELAY_MS + FOLLOW_INTERVAL_MS);
    expect(store.getState().body).toBe("MINE");
    expect(store.hasUnsaved()).toBe(false);
  });

  const rounds: Record<string, () => Promise<unknown>> = {
    "the install or quit round": () => store.prepareInstall("r1"),
    "a close": () => store.close(),
  };

  it.each(Object.keys(rounds).flatMap((how) => [[how, "asked about"], [how, "not seen yet"]]))(
    "%s keeps text held against another program's change (%s) as a new note, writing nothing over the file",
    async (how, seen) => {
      await start({ notes: [note("a", "beta")], noteId: "a", config: { noteSurfaceAutoSave: false } });
      const questions = fakeQuestions(fake.handlers);
      store.editBody("mine");
      fake.outsideEdit("a", "GAMMA");
      if (seen === "asked about") {
        await tick(FOLLOW_INTERVAL_MS);
        expect(questions.open).toBe(1);
      }
      const round = rounds[how]();
      // The round's native side answers open questions with the answer that keeps the text.
      questions.answerNext(false);
      await round;
      expect(onDisk()).toBe("GAMMA");
      expect(contents()).toEqual(["GAMMA", "mine"]);
      expect(fake.state.notes.get("new-2")?.title).toBe("title a");
      expect(toast).toHaveBeenCalledWith("笔记「title a」的文件已被其他程序修改，编辑器中的内容已另存为新笔记", "info");
      expect(questions.asked).toEqual(seen === "asked about" ? [LOAD] : []);
      const reports = calls("update_install_prepare_report").map((c) => (c.args as { status: string }).status);
      expect(reports.every((r) => r === "ready")).toBe(true);
    },
  );

  const saveWays: Record<string, () => Promise<unknown>> = {
    "a manual save": () => store.manualSave(),
    "an autosave": () => tick(AUTOSAVE_DELAY_MS),
    "a close": () => store.close(),
    "the install or quit round": () => store.prepareInstall("r1"),
  };

  it.each(Object.keys(saveWays))(
    "after its note was deleted elsewhere, %s keeps the text as a new note under its title and says so",
    async (how) => {
      await start({ notes: [note("a", "beta")], noteId: "a" });
      store.editBody("typed");
      fake.state.notes.delete("a");
      await saveWays[how]();
      expect(contents()).toEqual(["typed"]);
      expect(fake.state.notes.get("new-1")?.title).toBe("title a");
      expect(toast).toHaveBeenCalledWith("笔记「title a」已不存在，其内容已另存为新笔记", "info");
      expect(errorToast).not.toHaveBeenCalled();
      const reports = calls("update_install_prepare_report").map((c) => (c.args as { status: string }).status);
      expect(reports.every((r) => r === "ready")).toBe(true);
      if (how === "a close") return;
      // The pad goes on with the new note.
      store.editBody("typed more");
      await store.manualSave();
      expect(contents()).toEqual(["typed more"]);
    },
  );
});
