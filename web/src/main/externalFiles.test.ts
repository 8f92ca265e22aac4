import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { initI18n } from "../i18n";
import { fakeQuestions, installFakeBridge, type FakeBridge } from "../testing/fakeBridge";
import { addExternalFile, externalFileTitle, type Note } from "../notes/model";
import { AUTOSAVE_DELAY_MS, EXTERNAL_WATCH_MS, MainStore, OWN_SAVE_GRACE_MS } from "./store";

vi.mock("../ui", async (original) => ({
  ...(await original<typeof import("../ui")>()),
  showErrorToast: vi.fn(),
  showToast: vi.fn(),
}));
const ui = await import("../ui");
const errorToast = vi.mocked(ui.showErrorToast);

beforeAll(() => initI18n("zh-CN"));

const NOTE: Note = {
  id: "n1",
  title: "Note",
  fileName: "n1.md",
  category: "",
  createdAt: "2024-01-01T00:00:00Z",
  updatedAt: "2024-01-01T00:00:00Z",
  wordCount: 4,
  content: "note body",
};

/** A disk of outside files with modification times, and a store of one note. */
function native(files: Record<string, string>, config: object = {}, startup: string | null = null) {
  const disk = new Map(Object.entries(files).map(([p, text]) => [p, { text, time: 1000 }]));
  let note = { ...NOTE };
  const state = { disk, failSave: null as unknown, failNoteUpdate: null as unknown, startup };
  const handlers: Record<string, (a: unknown) => unknown> = {
    config_get: () => ({ noteAutoSave: true, externalFileAutoSave: true, defaultViewMode: "edit", ...config }),
    notes_list: () => [{ ...note, content: undefined, preview: note.content }],
    categories_list: () => [],
    images_get_base_dir: () => "/d",
    notes_get: () => note,
    notes_update: (a) => {
      if (state.failNoteUpdate) throw state.failNoteUpdate;
      const r = (a as { request: { title: string; content: string } }).request;
      note = { ...note, title: r.title, content: r.content };
      return note;
    },
    take_startup_file: () => {
      const p = state.startup;
      state.startup = null;
      return p;
    },
    read_external_file: (a) => {
      const f = disk.get((a as { path: string }).path);
      if (!f) throw { code: "io", message: "No such file" };
      return f.text;
    },
    get_file_modified_time: (a) => {
      const f = disk.get((a as { path: string }).path);
      if (!f) throw { code: "io", message: "No such file" };
      return f.time;
    },
    save_external_file: (a) => {
      if (state.failSave) throw state.failSave;
      const { path, content } = a as { path: string; content: string };
      disk.set(path, { text: content, time: (disk.get(path)?.time ?? 0) + 1 });
      return null;
    },
  };
  /** Another program writes the file. */
  const outsideEdit = (path: string, text: string) => disk.set(path, { text, time: disk.get(path)!.time + 100 });
  return { state, handlers, outsideEdit };
}

let bridge: FakeBridge;
let store: MainStore;
const wait = (ms = 0) => vi.advanceTimersByTimeAsync(ms);
const sent = (cmd: string) => bridge.calls.filter((c) => c.cmd === cmd).map((c) => c.args);

async function start(n: ReturnType<typeof native>) {
  bridge = installFakeBridge(n.handlers);
  store = new MainStore();
  await store.firstLoad();
  await wait();
  return n;
}

beforeEach(() => {
  vi.useFakeTimers();
  errorToast.mockClear();
});
afterEach(() => {
  store?.dispose();
  bridge?.remove();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe("titles and the list", () => {
  it.each([
    ["/home/u/Readme.MD", "Readme"],
    ["/home/u/todo.txt", "todo"],
    ["/home/u/x.markdown", "x.markdown"],
    ["C:\\notes\\plan.Md", "plan"],
    ["/home/u/a.md.bak", "a.md.bak"],
  ])("%s is titled %s", (path, title) => {
    expect(externalFileTitle(path)).toBe(title);
  });

  it("a path already listed is not listed twice", () => {
    const once = addExternalFile([], "/a.md");
    expect(addExternalFile(once, "/a.md")).toBe(once);
    expect(addExternalFile(once, "/b.md").map((f) => f.id)).toEqual(["/a.md", "/b.md"]);
  });
});

describe("outside files", () => {
  it("the start-up file is taken once after the first load and opened, saved, in the editor", async () => {
    await start(native({ "/w/Readme.MD": "# hello" }, {}, "/w/Readme.MD"));
    expect(sent("take_startup_file")).toHaveLength(1);
    expect(store.getState()).toMatchObject({
      selectedId: "/w/Readme.MD",
      externalOpen: true,
      title: "Readme",
      body: "# hello",
      saveState: "saved",
      externalFiles: [{ id: "/w/Readme.MD", title: "Readme", filePath: "/w/Readme.MD" }],
    });
  });

  it("a file handed over while the first load runs opens after the first note, not under it", async () => {
    const n = native({ "/w/early.md": "early" });
    let release: () => void = () => {};
    const notesList = n.handlers.notes_list;
    n.handlers.notes_list = () => new Promise((r) => (release = () => r(notesList(undefined))));
    bridge = installFakeBridge(n.handlers);
    store = new MainStore();
    const first = store.firstLoad();
    const early = store.openExternal("/w/early.md");
    await wait();
    release();
    await first;
    await early;
    await wait(10);
    expect(store.getState()).toMatchObject({ selectedId: "/w/early.md", body: "early", externalOpen: true });
  });

  it("autosave writes only the body, through the file's own command", async () => {
    const n = await start(native({ "/w/a.md": "old" }, {}, "/w/a.md"));
    store.editTitle("renamed");
    store.editBody("new text");
    await wait(AUTOSAVE_DELAY_MS);
    expect(sent("save_external_file")).toEqual([{ path: "/w/a.md", content: "new text" }]);
    expect(sent("notes_update")).toEqual([]);
    expect(n.state.disk.get("/w/a.md")!.text).toBe("new text");
    expect(store.getState().saveState).toBe("saved");
  });

  it("with outside-file autosave off only a forced save writes, while notes still autosave", async () => {
    await start(native({ "/w/a.md": "old" }, { externalFileAutoSave: false }, "/w/a.md"));
    store.editBody("typed");
    await wait(5 * AUTOSAVE_DELAY_MS);
    expect(sent("save_external_file")).toEqual([]);
    expect(store.getState().saveState).toBe("dirty");
    expect(await store.save(true)).toBe(true);
    expect(sent("save_external_file")).toEqual([{ path: "/w/a.md", content: "typed" }]);
  });

  it("a failed save keeps the text, marks the error and tries again on the next edit", async () => {
    const n = await start(native({ "/w/a.md": "old" }, {}, "/w/a.md"));
    n.state.failSave = { code: "io", message: "read-only" };
    store.editBody("mine");
    await wait(AUTOSAVE_DELAY_MS);
    expect(store.getState()).toMatchObject({ saveState: "error", body: "mine" });
    expect(errorToast).toHaveBeenCalledTimes(1);
    n.state.failSave = null;
    store.editBody("mine!");
    await wait(AUTOSAVE_DELAY_MS);
    expect(n.state.disk.get("/w/a.md")!.text).toBe("mine!");
  });

  it("an outside change replaces a clean editor within a second", async () => {
    const n = await start(native({ "/w/a.md": "old" }, {}, "/w/a.md"));
    n.outsideEdit("/w/a.md", "from elsewhere");
    await wait(EXTERNAL_WATCH_MS);
    expect(store.getState()).toMatchObject({ body: "from elsewhere", saveState: "saved" });
  });

  it("rounds wait while the page is hidden and for two seconds after our own save", async () => {
    const n = await start(native({ "/w/a.md": "old" }, {}, "/w/a.md"));
    const hidden = vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
    n.outsideEdit("/w/a.md", "changed");
    await wait(3 * EXTERNAL_WATCH_MS);
    expect(store.getState().body).toBe("old");
    hidden.mockReturnValue("visible");

    await store.save(true);
    n.outsideEdit("/w/a.md", "changed again");
    await wait(OWN_SAVE_GRACE_MS - 100);
    expect(store.getState().body).toBe("old");
    await wait(2 * EXTERNAL_WATCH_MS);
    expect(store.getState().body).toBe("changed again");
  });

  it("typing across our own saves never reloads the file", async () => {
    await start(native({ "/w/a.md": "" }, {}, "/w/a.md"));
    let text = "";
    for (let i = 0; i < 12; i++) {
      text += "k";
      store.editBody(text);
      await wait(AUTOSAVE_DELAY_MS + 50);
    }
    await wait(3 * EXTERNAL_WATCH_MS);
    expect(store.getState().body).toBe(text);
    expect(sent("read_external_file")).toHaveLength(1);
  });

  it.each([
    ["cancel keeps the edits", false, "my edits", "dirty"],
    ["OK loads the disk's version", true, "theirs", "saved"],
  ])("unsaved edits and an outside change ask once, keeping them by default: %s", async (_name, answer, body, saveState) => {
    const n = await start(native({ "/w/a.md": "old" }, { externalFileAutoSave: false }, "/w/a.md"));
    const questions = fakeQuestions(n.handlers);
    store.editBody("my edits");
    n.outsideEdit("/w/a.md", "theirs");
    // The rounds go on while the question is open, and do not ask again.
    await wait(4 * EXTERNAL_WATCH_MS);
    expect(questions.asked).toEqual(["「a」已被其他程序修改，是否载入磁盘上的版本？未保存的更改将丢失。"]);
    expect(questions.keeps).toEqual(["cancel"]);
    questions.answerNext(answer);
    await wait(4 * EXTERNAL_WATCH_MS);
    expect(questions.asked).toHaveLength(1);
    expect(store.getState()).toMatchObject({ body, saveState });
  });

  it.each([
    ["cancel: the edits are written once answered", false, "my edits"],
    ["OK: the disk's version stays", true, "theirs"],
  ])("an autosave waits while the outside change's question is open: %s", async (_name, answer, onDisk) => {
    const n = await start(native({ "/w/a.md": "old" }, {}, "/w/a.md"));
    const questions = fakeQuestions(n.handlers);
    // Halfway between two looks, so the next look comes before the autosave.
    await wait(EXTERNAL_WATCH_MS / 2);
    n.outsideEdit("/w/a.md", "theirs");
    store.editBody("my edits");
    await wait(EXTERNAL_WATCH_MS / 2 + 50);
    expect(questions.open).toBe(1);
    await wait(4 * AUTOSAVE_DELAY_MS);
    expect(n.state.disk.get("/w/a.md")!.text).toBe("theirs");
    questions.answerNext(answer);
    await wait(AUTOSAVE_DELAY_MS);
    expect(n.state.disk.get("/w/a.md")!.text).toBe(onDisk);
  });

  it("opening a file saves a dirty note first and stays on it when that save fails", async () => {
    const n = await start(native({ "/w/a.md": "file text" }));
    n.state.failNoteUpdate = { code: "io", message: "disk full" };
    store.editBody("unsaved note text");
    await store.openExternal("/w/a.md");
    expect(store.getState()).toMatchObject({ selectedId: "n1", body: "unsaved note text", saveState: "error" });
    expect(store.getState().externalFiles.map((f) => f.id)).toEqual(["/w/a.md"]);

    n.state.failNoteUpdate = null;
    await store.openExternal("/w/a.md");
    expect(sent("notes_update").at(-1)).toMatchObject({ request: { content: "unsaved note text" } });
    expect(store.getState()).toMatchObject({ selectedId: "/w/a.md", body: "file text" });
  });

  it("opening the open, dirty file again writes its edits and lists it once", async () => {
    const n = await start(native({ "/w/a.md": "v1" }, { externalFileAutoSave: false }, "/w/a.md"));
    store.editBody("v2");
    await store.openExternal("/w/a.md");
    expect(n.state.disk.get("/w/a.md")!.text).toBe("v2");
    expect(store.getState()).toMatchObject({ body: "v2", saveState: "saved" });
    expect(store.getState().externalFiles).toHaveLength(1);
  });

  it("a file that cannot be read is listed and the editor keeps its document", async () => {
    await start(native({}));
    await store.openExternal("/gone/x.md");
    expect(errorToast).toHaveBeenCalledTimes(1);
    expect(store.getState()).toMatchObject({ selectedId: "n1", externalOpen: false });
    expect(store.getState().externalFiles.map((f) => f.id)).toEqual(["/gone/x.md"]);
  });

  it("selecting a note stops the watch; notes-changed leaves an open file alone", async () => {
    const n = await start(native({ "/w/a.md": "old" }, {}, "/w/a.md"));
    await store.onNotesChanged();
    expect(store.getState()).toMatchObject({ selectedId: "/w/a.md", body: "old" });
    await store.switchTo("n1");
    const reads = sent("get_file_modified_time").length;
    n.outsideEdit("/w/a.md", "x");
    await wait(3 * EXTERNAL_WATCH_MS);
    expect(sent("get_file_modified_time")).toHaveLength(reads);
    expect(store.getState()).toMatchObject({ selectedId: "n1", externalOpen: false });
  });

  describe("removing from the list", () => {
    // The question names saving as the answer that loses nothing.
    async function asking(answer: "Ok" | "Cancel", n: ReturnType<typeof native>) {
      const asked: unknown[] = [];
      n.handlers["plugin:dialog|message"] = (a) => (asked.push(a), answer);
      await start(n);
      return asked;
    }

    it("a dirty file asks; OK with a failing save keeps the entry and the text", async () => {
      const n = native({ "/w/a.md": "old" }, { externalFileAutoSave: false }, "/w/a.md");
      const asked = await asking("Ok", n);
      store.editBody("edits");
      n.state.failSave = { code: "io", message: "denied" };
      await store.removeExternal("/w/a.md");
      expect(asked[0]).toEqual({ message: "「a」有未保存的更改，是否保存到原文件？", keep: "ok" });
      expect(store.getState()).toMatchObject({ selectedId: "/w/a.md", body: "edits" });
      expect(store.getState().externalFiles).toHaveLength(1);

      n.state.failSave = null;
      await store.removeExternal("/w/a.md");
      expect(n.state.disk.get("/w/a.md")!.text).toBe("edits");
      expect(store.getState()).toMatchObject({ selectedId: null, externalOpen: false, externalFiles: [] });
    });

    it("cancel drops the edits, leaves the file as it was and clears the editor", async () => {
      const n = native({ "/w/a.md": "old" }, {}, "/w/a.md");
      await asking("Cancel", n);
      store.editBody("edits");
      await store.removeExternal("/w/a.md");
      await wait(3 * AUTOSAVE_DELAY_MS);
      expect(n.state.disk.get("/w/a.md")!.text).toBe("old");
      expect(sent("save_external_file")).toEqual([]);
      expect(store.getState()).toMatchObject({ selectedId: null, externalFiles: [] });
    });
  });
});
