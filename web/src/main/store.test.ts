import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { initI18n } from "../i18n";
import { fakeQuestions, installFakeBridge, type FakeBridge } from "../testing/fakeBridge";
import type { Note } from "../notes/model";
import { deferred, fullNote, noteFiles, type Deferred } from "../testing/noteFiles";
import { AUTOSAVE_DELAY_MS, CONFIG_SAVE_DELAY_MS, EXTERNAL_WATCH_MS, MainStore } from "./store";
import { nextTask } from "../ui/nextTask";

vi.mock("../ui", async (original) => ({
  ...(await original<typeof import("../ui")>()),
  showErrorToast: vi.fn(),
  showToast: vi.fn(),
}));
const ui = await import("../ui");
const errorToast = vi.mocked(ui.showErrorToast);
const infoToast = vi.mocked(ui.showToast);

beforeAll(() => initI18n("zh-CN"));

/** A native side with a note store in memory. */
function nativeStore(initial: Note[], config: object = { noteAutoSave: true, defaultViewMode: "edit", dataDir: "/d" }) {
  const { notes, files, stamp, wrote, outsideEdit, otherWindowSaves, list, get } = noteFiles(initial);
  const state = {
    notes,
    config,
    categories: ["Work"] as string[],
    /** Set to make the next notes_update wait for it. */
    gate: null as Deferred<void> | null,
    failUpdate: null as unknown,
    inFlight: 0,
    maxInFlight: 0,
    /** Runs right after a note file is written, as another program could. */
    afterWrite: null as null | (() => void),
    /** Saves answer the file's version they wrote. */
    answerFileStat: false,
  };
  const withStat = (n: Note) => (state.answerFileStat ? { ...n, fileStat: { ...files.get(n.id)! } } : n);
  const handlers: Record<string, (args: unknown) => unknown> = {
    config_get: () => state.config,
    config_save: (a) => ({ ...(a as { config: object }).config, saved: true }),
    notes_list: list,
    categories_list: () => [...state.categories],
    images_get_base_dir: () => "/d",
    notes_get: get,
    notes_file_stat: (a) => {
      const f = files.get((a as { id: string }).id);
      if (!f) throw { code: "io", message: "No such file or directory" };
      return f;
    },
    notes_create: (a) => {
      const r = (a as { request: { title: string; content: string; category: string } }).request;
      const n = fullNote(`new${notes.size}`, r.content, { title: r.title, updatedAt: stamp() });
      notes.set(n.id, n);
      wrote(n.id, r.content);
      return withStat(n);
    },
    notes_update: async (a) => {
      const { id, request } = a as { id: string; request: { title: string; content: string; category: string } };
      state.inFlight++;
      state.maxInFlight = Math.max(state.maxInFlight, state.inFlight);
      try {
        if (state.gate) {
          const g = state.gate;
          state.gate = null;
          await g.promise;
        }
        if (state.failUpdate) throw state.failUpdate;
        const old = notes.get(id);
        if (!old) throw { code: "noteNotFound", message: "gone" };
        const n = { ...old, title: request.title, content: request.content, category: request.category, updatedAt: stamp() };
        notes.set(id, n);
        wrote(id, request.content);
        const answer = withStat(n);
        state.afterWrite?.();
        return answer;
      } finally {
        state.inFlight--;
      }
    },
    notes_delete: (a) => {
      notes.delete((a as { id: string }).id);
      files.delete((a as { id: string }).id);
      return null;
    },
    categories_create: () => null,
    update_install_prepare_report: () => null,
    "plugin:window|close": () => null,
  };
  return { state, handlers, outsideEdit, otherWindowSaves };
}

let bridge: FakeBridge;
let store: MainStore;
let native: ReturnType<typeof nativeStore>;

const updates = () => bridge.calls.filter((c) => c.cmd === "notes_update");

// The long list is taken a page task after it arrives; that task is real
// even while the timers are fake.
async function settle(ms = 0) {
  await nextTask();
  await vi.advanceTimersByTimeAsync(ms);
}

async function start(initial: Note[], config?: object) {
  native = nativeStore(initial, config);
  bridge = installFakeBridge(native.handlers);
  store = new MainStore();
  await store.firstLoad();
  await settle();
  return native;
}

beforeEach(() => {
  vi.useFakeTimers();
  errorToast.mockClear();
  infoToast.mockClear();
});
afterEach(() => {
  store?.dispose();
  bridge?.remove();
  vi.useRealTimers();
});

describe("first load", () => {
  it("opens the newest note, reads the view mode and collapses every known category", async () => {
    await start([fullNote("a"), fullNote("bb")]);
    const s = store.getState();
    expect(s.selectedId).toBe("bb");
    expect(s.body).toBe("body of bb");
    expect(s.saveState).toBe("saved");
    expect(s.viewMode).toBe("edit");
    expect([...s.collapsed]).toEqual(["Work"]);
    expect(s.loading).toBe(false);
    expect(s.imageBaseDir).toBe("/d");
  });

  it("clears the editor when there are no notes", async () => {
    await start([]);
    expect(store.getState()).toMatchObject({ selectedId: null, saveState: "idle" });
  });
});

describe("autosave", () => {
  it("saves 900 ms after the last key, and a key within 900 ms restarts the wait", async () => {
    const native = await start([fullNote("a")]);
    store.editBody("x");
    expect(store.getState().saveState).toBe("dirty");
    await settle(AUTOSAVE_DELAY_MS - 100);
    store.editBody("xy");
    await settle(AUTOSAVE_DELAY_MS - 1);
    expect(updates()).toHaveLength(0);
    await settle(1);
    expect(updates()).toHaveLength(1);
    expect(updates()[0].args).toEqual({ id: "a", request: { title: "title a", content: "xy", category: "" } });
    await settle();
    expect(store.getState().saveState).toBe("saved");
    expect(native.state.notes.get("a")!.content).toBe("xy");
  });

  it("with note autosave off nothing is written until a forced save", async () => {
    await start([fullNote("a")], { noteAutoSave: false });
    store.editTitle("new title");
    await settle(10 * AUTOSAVE_DELAY_MS);
    expect(updates()).toHaveLength(0);
    expect(store.getState().saveState).toBe("dirty");
    expect(await store.save(true)).toBe(true);
    expect(updates()).toHaveLength(1);
    expect(store.getState().saveState).toBe("saved");
  });

  it("a forced save writes a note that is already saved", async () => {
    await start([fullNote("a")]);
    expect(await store.save(true)).toBe(true);
    expect(updates()).toHaveLength(1);
    expect(await store.save(false)).toBe(true);
    expect(updates()).toHaveLength(1);
  });

  it("typing during a running save leaves the note dirty, and autosave saves again", async () => {
    const native = await start([fullNote("a")]);
    const gate = deferred<void>();
    native.state.gate = gate;
    store.editBody("one");
    await settle(AUTOSAVE_DELAY_MS);
    expect(store.getState().saveState).toBe("saving");
    store.editBody("one two");
    gate.resolve();
    await settle();
    expect(store.getState().saveState).toBe("dirty");
    await settle(AUTOSAVE_DELAY_MS);
    expect(updates().map((c) => (c.args as { request: { content: string } }).request.content)).toEqual(["one", "one two"]);
    expect(store.getState().saveState).toBe("saved");
  });

  it("an autosave and a manual save never run at once", async () => {
    const native = await start([fullNote("a")]);
    native.state.gate = deferred<void>();
    const gate = native.state.gate;
    store.editBody("auto");
    await settle(AUTOSAVE_DELAY_MS);
    const manual = store.save(true);
    await settle();
    expect(updates()).toHaveLength(1);
    gate.resolve();
    await manual;
    expect(updates()).toHaveLength(2);
    expect(native.state.maxInFlight).toBe(1);
  });

  it("a failed save shows the error, and the next edit retries through autosave", async () => {
    const native = await start([fullNote("a")]);
    native.state.failUpdate = { code: "io", message: "disk full" };
    store.editBody("text");
    await settle(AUTOSAVE_DELAY_MS);
    expect(store.getState().saveState).toBe("error");
    expect(errorToast).toHaveBeenCalledWith({ code: "io", message: "disk full" });
    await settle(5 * AUTOSAVE_DELAY_MS);
    expect(updates()).toHaveLength(1);
    native.state.failUpdate = null;
    store.editBody("text!");
    await settle(AUTOSAVE_DELAY_MS);
    expect(store.getState().saveState).toBe("saved");
    expect(native.state.notes.get("a")!.content).toBe("text!");
  });
});

describe("loading and switching", () => {
  it("drops a load answer that arrives after a newer load", async () => {
    const native = await start([fullNote("a"), fullNote("bb"), fullNote("ccc")]);
    const slow = deferred<Note>();
    const get = native.handlers.notes_get;
    bridge.remove();
    bridge = installFakeBridge({
      ...native.handlers,
      notes_get: (a) => ((a as { id: string }).id === "a" ? slow.promise : get(a)),
    });
    const first = store.loadNote("a");
    await store.loadNote("bb");
    slow.resolve(fullNote("a"));
    await first;
    expect(store.getState().selectedId).toBe("bb");
  });

  it("typing in A and switching to B within the autosave delay writes A first", async () => {
    const native = await start([fullNote("a"), fullNote("bb")]);
    await store.switchTo("a");
    store.editBody("typed in A");
    await settle(100);
    const switching = store.switchTo("bb");
    await settle();
    await switching;
    expect(native.state.notes.get("a")!.content).toBe("typed in A");
    expect(store.getState()).toMatchObject({ selectedId: "bb", body: "body of bb", saveState: "saved" });
    await settle(2 * AUTOSAVE_DELAY_MS);
    expect(updates()).toHaveLength(1);
  });

  it("text typed while the switch's save is on its way is written before the switch", async () => {
    const native = await start([fullNote("a"), fullNote("bb")]);
    await store.switchTo("a");
    const gate = deferred<void>();
    native.state.gate = gate;
    store.editBody("first");
    const switching = store.switchTo("bb");
    await settle();
    store.editBody("first second");
    gate.resolve();
    await switching;
    expect(native.state.notes.get("a")!.content).toBe("first second");
    expect(store.getState().selectedId).toBe("bb");
  });

  it("stays on the note with an error when the save before a switch fails", async () => {
    const native = await start([fullNote("a"), fullNote("bb")]);
    native.state.failUpdate = { code: "io", message: "read-only" };
    store.editBody("unsaved");
    await store.switchTo("a");
    expect(store.getState()).toMatchObject({ selectedId: "bb", body: "unsaved", saveState: "error" });
    expect(errorToast).toHaveBeenCalledTimes(1);
    // A note in the error state is not left behind on the next try either.
    native.state.failUpdate = null;
    await store.switchTo("a");
    expect(native.state.notes.get("bb")!.content).toBe("unsaved");
    expect(store.getState().selectedId).toBe("a");
  });

  it("a save's outcome is not written onto a document opened meanwhile", async () => {
    const native = await start([fullNote("a"), fullNote("bb")]);
    const gate = deferred<void>();
    native.state.gate = gate;
    store.editBody("edit");
    const saving = store.save(false);
    await settle();
    await store.loadNote("a");
    store.editBody("edit of a");
    gate.resolve();
    await saving;
    expect(store.getState()).toMatchObject({ selectedId: "a", saveState: "dirty" });
  });

  it("a new note is saved into the list and opened", async () => {
    await start([fullNote("a")]);
    store.editBody("before");
    await store.newNote();
    const s = store.getState();
    expect(s.selectedId).toBe("new1");
    expect(s.notes[0].id).toBe("new1");
    expect(bridge.calls.filter((c) => c.cmd === "notes_update")).toHaveLength(1);
  });

  it("text typed while a new note is being made goes into that note, none into the note open before", async () => {
    await start([fullNote("a", "kept")]);
    let typed = "";
    const made = store.newNote(() => typed);
    // Typed after the request, taken once the note exists.
    typed = "typed ahead";
    await made;
    const s = store.getState();
    expect(s.selectedId).toBe("new1");
    expect(s.body).toBe("typed ahead");
    expect(s.saveState).toBe("dirty");
    await settle(AUTOSAVE_DELAY_MS);
    expect(native.state.notes.get("new1")?.content).toBe("typed ahead");
    expect(native.state.notes.get("a")?.content).toBe("kept");
  });

  it("a switch asked by a click waits for the keys typed before it, and saves them into the note left", async () => {
    await start([fullNote("a"), fullNote("b")]);
    let arrive = () => {};
    store.dispose();
    store = new MainStore({ typedBeforePress: () => new Promise<void>((r) => (arrive = r)) });
    await store.firstLoad();
    await settle();
    await store.loadNote("a");
    const switching = store.switchTo("b");
    await settle();
    expect(store.getState().selectedId).toBe("a");
    // The last key typed before the click reaches the page now.
    store.editBody("body of a typed");
    arrive();
    await switching;
    expect(store.getState().selectedId).toBe("b");
    expect(native.state.notes.get("a")?.content).toBe("body of a typed");
    expect(native.state.notes.get("b")?.content).toBe("body of b");
  });

  it("a picture pasted before a note exists creates one note only", async () => {
    await start([]);
    const [x, y] = await Promise.all([store.ensureNote(), store.ensureNote()]);
    expect(x).toBe("new0");
    expect(y).toBe("new0");
    expect(bridge.calls.filter((c) => c.cmd === "notes_create")).toHaveLength(1);
    expect(await store.ensureNote()).toBe("new0");
  });
});

describe("notes-changed", () => {
  it("takes over text saved elsewhere unless the editor holds unsaved text", async () => {
    const native = await start([fullNote("a")]);
    native.otherWindowSaves("a", "from a notepad");
    await store.onNotesChanged();
    expect(store.getState()).toMatchObject({ body: "from a notepad", saveState: "saved" });

    store.editBody("local typing");
    native.otherWindowSaves("a", "elsewhere again");
    await store.onNotesChanged();
    expect(store.getState().body).toBe("local typing");

    native.state.failUpdate = { code: "io", message: "x" };
    await settle(AUTOSAVE_DELAY_MS);
    expect(store.getState().saveState).toBe("error");
    await store.onNotesChanged();
    expect(store.getState().body).toBe("local typing");
  });

  it("typing while the changed note is read back keeps the typing", async () => {
    const native = await start([fullNote("a")]);
    native.otherWindowSaves("a", "older text");
    const read = deferred<Note>();
    native.handlers.notes_get = () => read.promise;
    const merging = store.onNotesChanged();
    await settle();
    store.editBody("typed meanwhile");
    read.resolve(fullNote("a", "older text"));
    await merging;
    expect(store.getState()).toMatchObject({ body: "typed meanwhile", saveState: "dirty" });
  });

  it.each<[string, () => unknown, string, number]>([
    ["this window's own save", () => (store.editBody("mine"), settle(AUTOSAVE_DELAY_MS)), "mine", 0],
    ["another window's save", () => native.otherWindowSaves("a", "from a pad"), "from a pad", 1],
    ["a save elsewhere, then this window's own", async () => {
      native.otherWindowSaves("a", "from a pad");
      store.editBody("mine");
      await settle(AUTOSAVE_DELAY_MS);
    }, "mine", 0],
  ])("after %s the announcement reads the note back only when the index has moved past the editor's text", async (_n, act, body, reads) => {
    await start([fullNote("a")]);
    await act();
    const before = bridge.calls.filter((c) => c.cmd === "notes_get").length;
    await store.onNotesChanged();
    expect(bridge.calls.filter((c) => c.cmd === "notes_get").length - before).toBe(reads);
    expect(store.getState()).toMatchObject({ body, saveState: "saved" });
  });

  it("a note deleted elsewhere while the editor holds unsaved text: the text becomes a new note under its title", async () => {
    const native = await start([fullNote("a"), fullNote("bb")], { noteAutoSave: false });
    store.editBody("typed");
    native.state.notes.delete("bb");
    await store.onNotesChanged();
    const made = [...native.state.notes.values()].find((n) => n.id !== "a")!;
    expect(made).toMatchObject({ title: "title bb", content: "typed" });
    expect(store.getState()).toMatchObject({ selectedId: made.id, body: "typed", saveState: "saved" });
    expect(infoToast).toHaveBeenCalledWith("笔记「title bb」已不存在，其内容已另存为新笔记", "info");
    expect(errorToast).not.toHaveBeenCalled();
  });

  it("a note deleted elsewhere opens the first remaining note, or clears the editor", async () => {
    const native = await start([fullNote("a"), fullNote("bb")]);
    native.state.notes.delete("bb");
    await store.onNotesChanged();
    expect(store.getState().selectedId).toBe("a");
    native.state.notes.delete("a");
    await store.onNotesChanged();
    expect(store.getState()).toMatchObject({ selectedId: null, saveState: "idle" });
  });
});

describe("reading the lists", () => {
  // Each list read takes its answer when it reaches the native side and
  // gives it when the test says so; a change between the two is not in it.
  type Step = "change" | "announce" | "focus" | "answer" | "fail" | "answer, announce";
  it.each<[string, Step[], number]>([
    ["an announcement while nothing is read", ["change", "announce", "answer"], 1],
    ["a change announced while a read is under way is read after it", ["announce", "change", "announce", "answer", "answer"], 2],
    [
      "announcements and a focus while a read is under way share one more read",
      ["announce", "change", "announce", "focus", "change", "announce", "answer", "answer"],
      2,
    ],
    ["a read that fails lets the one behind it run", ["announce", "change", "announce", "fail", "answer"], 2],
    ["an announcement in the moment the read under way answers", ["announce", "change", "answer, announce", "answer"], 2],
    ["an announcement after the answer", ["announce", "answer", "change", "announce", "answer"], 2],
  ])("%s", async (_, steps, reads) => {
    const native = await start([fullNote("a"), fullNote("bb")]);
    const answers: Deferred<void>[] = [];
    const listed = native.handlers.notes_list;
    native.handlers.notes_list = (a) => {
      const now = listed(a);
      const answer = deferred();
      answers.push(answer);
      return answer.promise.then(() => now);
    };
    const asked = bridge.calls.filter((c) => c.cmd === "notes_list").length;
    const added: string[] = [];
    const waits: Promise<void>[] = [];
    for (const step of steps) {
      if (step === "change") {
        const id = `x${added.length}`;
        added.push(id);
        native.state.notes.set(id, fullNote(id, "elsewhere", { updatedAt: native.state.notes.size.toString() }));
      } else if (step === "announce") waits.push(store.onNotesChanged());
      else if (step === "focus") store.refreshOnFocus();
      else if (step === "fail") answers.shift()!.reject({ code: "io", message: "busy" });
      else {
        answers.shift()!.resolve();
        if (step === "answer, announce") waits.push(store.onNotesChanged());
      }
      await settle();
    }
    // Reads beyond the steps' answers are answered too, so that they are counted and not waited on.
    for (let extra = 0; answers.length > 0 && extra < 10; extra++) {
      answers.shift()!.resolve();
      await settle();
    }
    await Promise.all(waits);
    expect(bridge.calls.filter((c) => c.cmd === "notes_list").length - asked).toBe(reads);
    const shown = store.getState().notes.map((n) => n.id);
    for (const id of added) expect(shown).toContain(id);
  });
});

describe("the list after a save", () => {
  const row = (id: string) => store.getState().notes.find((n) => n.id === id);

  it("takes the saved note's summary after the frame that shows the save", async () => {
    await start([fullNote("a"), fullNote("bb")]);
    store.editBody("saved words");
    await settle(AUTOSAVE_DELAY_MS);
    await settle();
    expect(store.getState().saveState).toBe("saved");
    expect(row("bb")!.preview).toBe("body of bb");
    await settle(100);
    expect(row("bb")).toMatchObject({ preview: "saved words", updatedAt: "2099-10" });
    expect(store.getState().notes.map((n) => n.id)).toEqual(["bb", "a"]);
  });

  it.each([
    [
      "a note deleted elsewhere meanwhile stays away",
      (native: ReturnType<typeof nativeStore>) => native.state.notes.delete("bb"),
      (summary: unknown) => expect(summary).toBeUndefined(),
    ],
    [
      "a newer summary a reload brought meanwhile stays",
      (native: ReturnType<typeof nativeStore>) =>
        native.state.notes.set("bb", fullNote("bb", "written later", { updatedAt: "2099-99" })),
      (summary: unknown) => expect(summary).toMatchObject({ preview: "written later", updatedAt: "2099-99" }),
    ],
    [
      // A move keeps the entry's time, which is then the save's own.
      "a note moved to another category meanwhile stays there",
      (native: ReturnType<typeof nativeStore>) =>
        native.state.notes.set("bb", { ...native.state.notes.get("bb")!, category: "work" }),
      (summary: unknown) => expect(summary).toMatchObject({ preview: "saved words", category: "work" }),
    ],
  ])("%s", async (_, elsewhere, check) => {
    const native = await start([fullNote("a"), fullNote("bb")]);
    store.editBody("saved words");
    await settle(AUTOSAVE_DELAY_MS);
    await settle();
    expect(store.getState().saveState).toBe("saved");
    elsewhere(native);
    await store.onNotesChanged();
    await settle(100);
    check(row("bb"));
  });

  it("a reload that changes nothing leaves the state alone", async () => {
    await start([fullNote("a"), fullNote("bb")]);
    // The first reload may still bring what the page read from the files.
    await store.onNotesChanged();
    const listener = vi.fn();
    store.subscribe(listener);
    await store.onNotesChanged();
    expect(listener).not.toHaveBeenCalled();
  });
});

describe("the note's file changed by another program", () => {
  // Every question here can lose text: Cancel keeps it, and is what a key typed as it appears answers.
  let keeps: unknown[] = [];
  const questions = (answers: boolean[]) => {
    const q = fakeQuestions(native.handlers, answers);
    keeps = q.keeps;
    return q.asked;
  };
  afterEach(() => {
    expect(keeps.filter((k) => k !== "cancel")).toEqual([]);
    keeps = [];
  });
  const LOAD = "笔记「title a」的文件已被其他程序修改，是否载入磁盘上的版本？未保存的更改将丢失。";
  const OVERWRITE = "笔记「title a」的文件已被其他程序修改。是否用编辑器中的内容覆盖它？取消则不写入。";

  it("a clean editor shows the disk's text at the next look, asking nothing", async () => {
    const native = await start([fullNote("a", "alpha beta")]);
    const asked = questions([]);
    native.outsideEdit("a", "alpha GAMMA");
    await settle(EXTERNAL_WATCH_MS);
    expect(store.getState()).toMatchObject({ body: "alpha GAMMA", saveState: "saved" });
    expect(asked).toEqual([]);
    expect(updates()).toHaveLength(0);
  });

  it("a forced save of a clean editor takes the disk's text instead of writing", async () => {
    const native = await start([fullNote("a", "alpha beta")]);
    native.outsideEdit("a", "alpha GAMMA");
    expect(await store.save(true)).toBe(true);
    expect(store.getState().body).toBe("alpha GAMMA");
    expect(updates()).toHaveLength(0);
  });

  it("with unsaved text it asks once; cancel keeps the text and no autosave writes it over the file", async () => {
    const native = await start([fullNote("a", "beta")]);
    const asked = questions([false]);
    store.editBody("beta mine");
    native.outsideEdit("a", "GAMMA");
    await settle(EXTERNAL_WATCH_MS);
    await settle(5 * EXTERNAL_WATCH_MS);
    expect(asked).toEqual([LOAD]);
    expect(store.getState()).toMatchObject({ body: "beta mine", saveState: "dirty" });
    store.editBody("beta mine!");
    await settle(3 * AUTOSAVE_DELAY_MS);
    expect(updates()).toHaveLength(0);
    expect(native.state.notes.get("a")!.content).toBe("GAMMA");
    expect(asked).toEqual([LOAD]);
  });

  it.each([
    ["OK loads the disk's text", [true], [LOAD], "GAMMA", "GAMMA"],
    ["cancel, then a forced save asks to overwrite; cancel writes nothing", [false, false], [LOAD, OVERWRITE], "mine", "GAMMA"],
    ["cancel, then a forced save asks to overwrite; OK writes the editor's text", [false, true], [LOAD, OVERWRITE], "mine", "mine"],
  ])("%s", async (_, answers, expected, body, onDisk) => {
    const native = await start([fullNote("a", "beta")], { noteAutoSave: false });
    const asked = questions(answers);
    store.editBody("mine");
    native.outsideEdit("a", "GAMMA");
    await settle(EXTERNAL_WATCH_MS);
    await store.save(true);
    expect(asked).toEqual(expected);
    expect(store.getState().body).toBe(body);
    expect(native.state.notes.get("a")!.content).toBe(onDisk);
  });

  it("a change that lands between two looks is caught by the save itself", async () => {
    const native = await start([fullNote("a", "beta")]);
    const asked = questions([false]);
    store.editBody("mine");
    await settle(AUTOSAVE_DELAY_MS - 10);
    native.outsideEdit("a", "GAMMA");
    await settle(10);
    expect(asked).toEqual([LOAD]);
    expect(updates()).toHaveLength(0);
  });

  it("the app's own saves are not taken for outside changes, even when they rename the file", async () => {
    await start([fullNote("a", "beta")]);
    const asked = questions([]);
    store.editBody("mine");
    store.editTitle("renamed");
    await settle(AUTOSAVE_DELAY_MS);
    store.editBody("mine again");
    await settle(AUTOSAVE_DELAY_MS + 3 * EXTERNAL_WATCH_MS);
    expect(asked).toEqual([]);
    expect(updates()).toHaveLength(2);
    expect(store.getState()).toMatchObject({ body: "mine again", saveState: "saved" });
  });

  it.each([
    ["of another size, found by the stat after the save", false, "mine\nappended"],
    ["of the same size, found by the version the save answers", true, "MINE"],
  ])("a write by another program right after our save, %s, is not taken for ours", async (_n, answerFileStat, theirs) => {
    const native = await start([fullNote("a", "beta")]);
    native.state.answerFileStat = answerFileStat;
    native.state.afterWrite = () => {
      native.state.afterWrite = null;
      native.outsideEdit("a", theirs);
    };
    store.editBody("mine");
    await settle(AUTOSAVE_DELAY_MS + EXTERNAL_WATCH_MS);
    expect(store.getState()).toMatchObject({ body: theirs, saveState: "saved" });
  });

  it("a save of the note by another window of this application asks nothing; unsaved text goes on", async () => {
    const native = await start([fullNote("a", "beta")]);
    const asked = questions([]);
    store.editBody("mine");
    native.otherWindowSaves("a", "from a pad");
    await settle(EXTERNAL_WATCH_MS + AUTOSAVE_DELAY_MS);
    expect(asked).toEqual([]);
    expect(native.state.notes.get("a")!.content).toBe("mine");
  });

  it("the question raised by the watch stays one while it is open, and the autosave meanwhile writes nothing", async () => {
    const native = await start([fullNote("a", "beta")]);
    const q = fakeQuestions(native.handlers);
    keeps = q.keeps;
    store.editBody("mine");
    native.outsideEdit("a", "GAMMA");
    await settle(EXTERNAL_WATCH_MS);
    store.editBody("mine, typed on");
    await settle(5 * EXTERNAL_WATCH_MS);
    expect(q.asked).toEqual([LOAD]);
    expect(updates()).toHaveLength(0);
    q.answerNext(false);
    await settle(5 * EXTERNAL_WATCH_MS);
    expect(q.asked).toEqual([LOAD]);
    expect(store.getState()).toMatchObject({ body: "mine, typed on", saveState: "dirty" });
  });

  it.each([
    ["while its question is open", true],
    ["before any look saw the change", false],
  ])("a save round with text held against the change, %s, keeps the text as a new note", async (_n, seen) => {
    const native = await start([fullNote("a", "beta")], { noteAutoSave: false });
    const q = fakeQuestions(native.handlers);
    keeps = q.keeps;
    store.editBody("mine");
    native.outsideEdit("a", "GAMMA");
    if (seen) await settle(EXTERNAL_WATCH_MS);
    const round = store.prepareInstall("r");
    // A round first answers every open question with the answer that keeps the text.
    q.answerNext(false);
    await round;
    expect(q.asked).toEqual(seen ? [LOAD] : []);
    expect(native.state.notes.get("a")!.content).toBe("GAMMA");
    const made = [...native.state.notes.values()].find((n) => n.id !== "a")!;
    expect(made).toMatchObject({ title: "title a", content: "mine" });
    expect(store.getState()).toMatchObject({ selectedId: made.id, body: "mine", saveState: "saved" });
    expect(infoToast).toHaveBeenCalledWith("笔记「title a」的文件已被其他程序修改，编辑器中的内容已另存为新笔记", "info");
    expect(bridge.calls.find((c) => c.cmd === "update_install_prepare_report")!.args).toMatchObject({ status: "ready" });
  });
});

describe("delete", () => {
  it("deleting the open note writes nothing more of it and opens the next", async () => {
    await start([fullNote("a"), fullNote("bb")]);
    store.editBody("pending");
    await store.deleteNote("bb");
    await settle(2 * AUTOSAVE_DELAY_MS);
    expect(updates()).toHaveLength(0);
    expect(store.getState()).toMatchObject({ selectedId: "a", loading: false });
    expect(errorToast).not.toHaveBeenCalled();
  });
});

describe("categories", () => {
  it("creates a trimmed name and keeps the list in character order", async () => {
    await start([]);
    expect(await store.createCategory("  Alpha ")).toBe(true);
    expect(bridge.calls.find((c) => c.cmd === "categories_create")!.args).toEqual({ name: "Alpha" });
    expect(store.getState().categories).toEqual(["Alpha", "Work"]);
    expect(store.getState().collapsed.has("Alpha")).toBe(false);
  });

  it("a failed create keeps the input open; blank names and unchanged renames invoke nothing", async () => {
    const native = await start([]);
    native.handlers.categories_create = () => {
      throw { code: "categoryAlreadyExists", message: "分类「Work」已存在" };
    };
    bridge.remove();
    bridge = installFakeBridge(native.handlers);
    expect(await store.createCategory("Work")).toBe(false);
    expect(errorToast).toHaveBeenCalledTimes(1);
    expect(await store.createCategory("   ")).toBe(true);
    expect(await store.renameCategory("Work", " Work ")).toBe(true);
    expect(await store.renameCategory("Work", "  ")).toBe(true);
    expect(bridge.calls.filter((c) => c.cmd.startsWith("categories_") && c.cmd !== "categories_list")).toHaveLength(1);
  });
});

describe("install preparation", () => {
  const reports = () => bridge.calls.filter((c) => c.cmd === "update_install_prepare_report").map((c) => c.args);

  it.each([
    ["nothing unsaved", false, null, [{ requestId: "r", windowLabel: "main", status: "ready", message: null }]],
    ["unsaved text that saves", true, null, [{ requestId: "r", windowLabel: "main", status: "ready", message: null }]],
    [
      "unsaved text that cannot be saved",
      true,
      { code: "io", message: "Permission denied (os error 13)" },
      // Why, as the save said it: the round puts its own words before it.
      [{ requestId: "r", windowLabel: "main", status: "failed", message: "Permission denied (os error 13)" }],
    ],
  ])("%s", async (_name, edit, failure, expected) => {
    const native = await start([fullNote("a")]);
    if (edit) store.editBody("typed");
    native.state.failUpdate = failure;
    await store.prepareInstall("r");
    expect(reports()).toEqual(expected);
    expect(updates()).toHaveLength(edit ? 1 : 0);
  });

  it("a note in the error state is written again with force", async () => {
    const native = await start([fullNote("a")]);
    native.state.failUpdate = { code: "io", message: "x" };
    store.editBody("typed");
    await settle(AUTOSAVE_DELAY_MS);
    native.state.failUpdate = null;
    await store.prepareInstall("r");
    expect(native.state.notes.get("a")!.content).toBe("typed");
    expect(reports()[0]).toMatchObject({ status: "ready" });
  });
});

describe("closing", () => {
  it("writes text typed within the autosave delay before it asks to close", async () => {
    const native = await start([fullNote("a")]);
    store.editBody("last words");
    await store.closeWindow();
    expect(native.state.notes.get("a")!.content).toBe("last words");
    const cmds = bridge.calls.map((c) => c.cmd);
    expect(cmds.indexOf("notes_update")).toBeLessThan(cmds.indexOf("plugin:window|close"));
  });

  it("stays open when that save fails", async () => {
    const native = await start([fullNote("a")]);
    native.state.failUpdate = { code: "io", message: "x" };
    store.editBody("last words");
    await store.closeWindow();
    expect(bridge.calls.some((c) => c.cmd === "plugin:window|close")).toBe(false);
  });
});

describe("configuration changes", () => {
  it("announces every change at once and saves the last one 300 ms after the changes stop", async () => {
    await start([]);
    const base = store.getState().config!;
    for (const size of [15, 16, 17]) {
      store.changeConfig({ ...base, fontSize: size, defaultViewMode: "weird", tileColor: "ABC" });
      await settle(100);
    }
    expect(bridge.emitted.filter((e) => e.event === "config-changed").map((e) => (e.payload as { fontSize: number }).fontSize)).toEqual([
      15, 16, 17,
    ]);
    expect(bridge.calls.filter((c) => c.cmd === "config_save")).toHaveLength(0);
    await settle(CONFIG_SAVE_DELAY_MS);
    const saves = bridge.calls.filter((c) => c.cmd === "config_save");
    expect(saves).toHaveLength(1);
    expect((saves[0].args as { config: object }).config).toMatchObject({
      fontSize: 17,
      defaultViewMode: "split",
      tileColor: "#aabbcc",
    });
    expect(store.getState().viewMode).toBe("split");
  });

  it("a change made while the previous one is written is not undone by that write's announcement or answer", async () => {
    const native = await start([]);
    const base = store.getState().config!;
    const first = deferred<object>();
    native.handlers.config_save = () => first.promise;
    store.changeConfig({ ...base, fontSize: 15 });
    await settle(CONFIG_SAVE_DELAY_MS);
    native.handlers.config_save = (a) => ({ ...(a as { config: object }).config, saved: true });
    store.changeConfig({ ...base, fontSize: 16 });
    store.takeAnnouncedConfig({ ...base, fontSize: 15 });
    first.resolve({ ...base, fontSize: 15, saved: true });
    await settle();
    expect(store.getState().config?.fontSize).toBe(16);
    await settle(CONFIG_SAVE_DELAY_MS);
    expect(store.getState().config).toMatchObject({ fontSize: 16, saved: true });
  });
});

describe("configuration announced from elsewhere", () => {
  const saved = () => bridge.calls.filter((c) => c.cmd === "config_save").map((c) => (c.args as { config: object }).config);

  it("takes a tray toggle into the record, so the next change in the panel writes it", async () => {
    await start([]);
    const base = store.getState().config!;
    store.takeAnnouncedConfig({ ...base, closeToTray: true });
    expect(store.getState().config?.closeToTray).toBe(true);
    store.changeConfig({ ...store.getState().config!, theme: "dark" });
    await settle(CONFIG_SAVE_DELAY_MS);
    expect(saved()).toEqual([expect.objectContaining({ closeToTray: true, theme: "dark" })]);
  });

  it("keeps a change still waiting for its save over an older record, and takes the rest of that record", async () => {
    await start([]);
    const base = store.getState().config!;
    store.changeConfig({ ...base, theme: "dark", fontSize: 20 });
    store.takeAnnouncedConfig({ ...base, theme: "light", fontSize: 14, closeToTray: true });
    expect(store.getState().config).toMatchObject({ theme: "dark", fontSize: 20, closeToTray: true });
    await settle(CONFIG_SAVE_DELAY_MS);
    expect(saved()).toEqual([expect.objectContaining({ theme: "dark", fontSize: 20, closeToTray: true })]);
  });

  it("takes a record whole once its own changes are saved", async () => {
    await start([]);
    const base = store.getState().config!;
    store.changeConfig({ ...base, theme: "dark" });
    await settle(CONFIG_SAVE_DELAY_MS);
    store.takeAnnouncedConfig({ ...base, theme: "light" });
    expect(store.getState().config?.theme).toBe("light");
  });
});

describe("cleaning pictures", () => {
  it.each([
    [["a.png", "b.png"], "已清理 2 张图片"],
    [[], "没有需要清理的图片"],
  ])("removed %j → %s", async (removed, text) => {
    const native = await start([fullNote("a", "![](images/a/x.png)")]);
    native.handlers.images_clean_unused = () => removed;
    bridge.remove();
    bridge = installFakeBridge(native.handlers);
    await store.cleanImages();
    expect(bridge.calls.at(-1)).toEqual({ cmd: "images_clean_unused", args: { noteId: "a", content: "![](images/a/x.png)" } });
    expect(infoToast).toHaveBeenCalledWith(text, "info");
  });
});
