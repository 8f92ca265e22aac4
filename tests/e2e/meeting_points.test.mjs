// Where the save rounds meet the editors' following of their note files:
// a question about another program's change is open (or about to open)
// when the application or one window is ended, a note goes away under an
// open question, the keyboard after a quick note's question, and two
// windows of this application saving the same note.
// Files are changed from a shell, keys and closes go through XTest and the
// window manager, signals go to the application's own process.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { altF4, keysInto, startWatcher, trayClick, xdotool } from "./lib/desktop.mjs";
import { APP, withApp } from "./lib/harness.mjs";
import {
  answer,
  caretAtBodyEnd,
  closeWithAltF4,
  createNote,
  deleteFromMenu,
  noQuestion,
  noteFile,
  onScreen,
  openNote,
  pointerClick,
  questionOver,
  questionsOver,
  ready,
  sleep,
  toasts,
  value,
  waitFor,
} from "./lib/mainwin.mjs";
import { appPid } from "./lib/procs.mjs";
import { ok, padOn, quickNote, storedNotes } from "./lib/surface.mjs";

const sh = (app, script) => execFileSync("sh", ["-c", script], { cwd: app.dirs.data, env: app.environment() });
const onDisk = (app, id) => fs.readFileSync(noteFile(app, id), "utf8");
const notes = (app) => storedNotes(app).map(({ title, text }) => ({ title, text })).sort((a, b) => a.text.localeCompare(b.text));

const exitStatusFile = (app) => path.join(app.dirs.root, "exit-status");
const keepingExitStatus = {
  binary: new URL("./lib/exit_status.sh", import.meta.url).pathname,
  before: (app) => app.prepare({ env: { QP_WRAPPED_APP: APP, QP_EXIT_STATUS: exitStatusFile(app) } }),
};

async function withoutAutosave(app) {
  const config = await ok(app, "config_get");
  await ok(app, "config_save", { config: { ...config, noteAutoSave: false, noteSurfaceAutoSave: false } });
}

async function ended(app, started) {
  await waitFor(() => fs.existsSync(exitStatusFile(app)), "the process to end", 15000);
  assert.ok(Date.now() - started < 15000, `ended after ${Date.now() - started} ms`);
  return fs.readFileSync(exitStatusFile(app), "utf8").trim();
}

// "Plan" open in a quick note holding typed text ("pad text" after
// "alpha\n", autosave off) when another program's `sed -i` changes its file.
async function padChangedOutside(app) {
  await withoutAutosave(app);
  const note = await createNote(app, "Plan", "alpha\n");
  const pad = await padOn(app, note.id);
  await xdotool(app, "type", "--delay", "20", "pad text");
  await waitFor(async () => (await value(app, "surface-body")) === "alpha\npad text", "the pad's keys");
  sh(app, `sed -i 's/alpha/ALPHA/' '${noteFile(app, note.id)}'`);
  return { note, pad };
}

// "kept" open in the main editor with " typed" after it, and "quick" in a
// new quick note (autosave off), when another program's `sed -i` changes
// the note's file and the main editor asks about it.
async function mainChangedOutside(app) {
  await withoutAutosave(app);
  const note = await createNote(app, "Plan", "kept");
  await openNote(app, note.id);
  const pad = await quickNote(app, { x: 1640, y: 780, width: 260, height: 260 });
  await xdotool(app, "type", "--delay", "20", "quick");
  await waitFor(async () => (await value(app, "surface-body")) === "quick", "the pad's keys");
  await app.mainWindow();
  await caretAtBodyEnd(app);
  await xdotool(app, "type", "--delay", "20", " typed");
  await waitFor(async () => (await value(app, "editor-body")) === "kept typed", "the keys in the editor");
  sh(app, `sed -i 's/kept/KEPT/' '${noteFile(app, note.id)}'`);
  await questionOver(app, "main");
  return { note, pad };
}

async function quit(app, how, item) {
  if (how === "SIGTERM") process.kill(appPid(app), "SIGTERM");
  else await trayClick(app, item, "退出");
}

// A quick note on a note holding typed text, and the question its file's
// outside change raises.
for (const how of ["SIGTERM", "tray 退出"]) {
  test(
    `${how} while a quick note asks about another program's change keeps the pad's text as a new note and the other program's in the file`,
    withApp(async (app) => {
      await ready(app);
      const item = await (await startWatcher(app)).item();
      const { note, pad } = await padChangedOutside(app);
      await questionOver(app, pad);

      const started = Date.now();
      await quit(app, how, item);
      assert.equal(await ended(app, started), "0");
      assert.equal(onDisk(app, note.id), "ALPHA\n");
      assert.deepEqual(notes(app), [
        { title: "Plan", text: "ALPHA\n" },
        { title: "Plan", text: "alpha\npad text" },
      ]);
      assert.match(app.driverLog, /answered 1 open page question/);
    }, keepingExitStatus),
  );
}

// The main editor's question, with a quick note holding text too.
for (const how of ["SIGTERM", "tray 退出"]) {
  test(
    `${how} while the main editor asks about another program's change keeps its text as a new note and saves a quick note's text too`,
    withApp(async (app) => {
      await ready(app);
      const item = await (await startWatcher(app)).item();
      const { note } = await mainChangedOutside(app);

      const started = Date.now();
      await quit(app, how, item);
      assert.equal(await ended(app, started), "0");
      assert.equal(onDisk(app, note.id), "KEPT");
      assert.deepEqual(notes(app), [
        { title: "Plan", text: "KEPT" },
        { title: "Plan", text: "kept typed" },
        { title: "", text: "quick" },
      ]);
    }, keepingExitStatus),
  );
}

// A question holds only the window it is over: the window manager's close
// of a quick note still reaches it, and its round answers the main
// window's question too, keeping the main editor's text.
test(
  "Alt+F4 on a quick note while the main editor asks about another program's change saves and closes the pad, and the main editor keeps its text",
  withApp(async (app) => {
    await ready(app);
    const { note, pad } = await mainChangedOutside(app);

    await closeWithAltF4(app, pad, "the pad to go");
    await waitFor(async () => (await questionsOver(app, "main")).length === 0, "the main window's question answered");
    await app.mainWindow();
    assert.equal(await value(app, "editor-body"), "kept typed");
    assert.equal(onDisk(app, note.id), "KEPT");
    assert.deepEqual(notes(app), [
      { title: "Plan", text: "KEPT" },
      { title: "", text: "quick" },
    ]);
  }),
);

// The application is held still (as a busy main thread would hold it) while
// a quick note's look at its changed file is on its way: the round that the
// signal then starts answers the questions open at its start, and the pad's
// question comes up only after that, while the round waits.
test(
  "SIGTERM while a quick note's look at its file changed by another program is on its way ends at once with the pad's text kept",
  withApp(async (app) => {
    await ready(app);
    const { note } = await padChangedOutside(app);
    const pid = appPid(app);
    // Longer than the pad's second between looks: its next one waits for the application.
    process.kill(pid, "SIGSTOP");
    await sleep(1500);
    const started = Date.now();
    process.kill(pid, "SIGTERM");
    process.kill(pid, "SIGCONT");
    assert.equal(await ended(app, started), "0");
    assert.match(app.driverLog, /answered 1 open page question/);
    assert.equal(onDisk(app, note.id), "ALPHA\n");
    assert.deepEqual(notes(app), [
      { title: "Plan", text: "ALPHA\n" },
      { title: "Plan", text: "alpha\npad text" },
    ]);
  }, keepingExitStatus),
);

// The window manager hands a question over a quick note the keyboard: its
// Alt+F4 closes the question, keeping the pad's text; the next closes the
// pad, whose text, held against the other program's change, becomes a note.
test(
  "Alt+F4 on a quick note asking about another program's change closes the question, the next closes the pad and keeps its text as a new note",
  withApp(async (app) => {
    await ready(app);
    const { note, pad } = await padChangedOutside(app);
    const box = await questionOver(app, pad);
    await altF4(app, box.id);
    await waitFor(async () => (await questionsOver(app, pad)).length === 0, "the question to close");
    await app.window(pad);
    assert.equal(await value(app, "surface-body"), "alpha\npad text");
    assert.equal(onDisk(app, note.id), "ALPHA\n");

    await closeWithAltF4(app, pad, "the pad to go");
    await waitFor(() => storedNotes(app).length === 2, "the pad's text in a new note");
    assert.deepEqual(notes(app), [
      { title: "Plan", text: "ALPHA\n" },
      { title: "Plan", text: "alpha\npad text" },
    ]);
  }),
);

// The window manager passes over windows left out of the taskbar when it
// picks who gets the keyboard after a box goes: the answered question hands
// it back to its quick note, or the note open in the main window would take
// the next keys.
for (const [keys, after] of [
  ["Escape", "alpha\npad text more"],
  ["alt+o", "ALPHA\n more"],
]) {
  test(
    `after ${keys} on a quick note's question the next keys go into the pad, not into the note open in the main window`,
    withApp(async (app) => {
      await ready(app);
      const open = await createNote(app, "Open", "main");
      await openNote(app, open.id);
      await caretAtBodyEnd(app);
      const { pad } = await padChangedOutside(app);
      await answer(app, pad, keys);
      await app.window(pad);
      if (keys === "alt+o") await waitFor(async () => (await value(app, "surface-body")) === "ALPHA\n", "the disk's text in the pad");
      await xdotool(app, "type", "--delay", "20", " more");
      await waitFor(async () => (await value(app, "surface-body")) === after, "the keys in the pad");
      await app.mainWindow();
      assert.equal(await value(app, "editor-body"), "main");
    }),
  );
}

// Kept on the question, then deleted in the main window: the pad's text
// has no note left to go to, and its close keeps it as one of its own.
test(
  "a quick note kept on the question and then deleted in the main window keeps its text as a new note when closed",
  withApp(async (app) => {
    await ready(app);
    const { note, pad } = await padChangedOutside(app);
    await answer(app, pad, "Escape");

    await deleteFromMenu(app, note.id);
    await waitFor(() => storedNotes(app).length === 0, "the note deleted");

    await app.window(pad);
    await closeWithAltF4(app, pad, "the pad to go");
    await waitFor(() => storedNotes(app).length === 1, "the pad's text in a new note");
    assert.deepEqual(notes(app), [{ title: "Plan", text: "alpha\npad text" }]);
  }),
);

// Deleted in the main window while the quick note holds keys its autosave
// has not taken: that autosave keeps them as a new note and says so, and
// what the user types on goes into that one note.
test(
  "a quick note typing on while the main window deletes its note keeps the text in one new note and says so",
  withApp(async (app) => {
    await ready(app);
    const note = await createNote(app, "Plan", "alpha\n");
    const pad = await padOn(app, note.id);
    await xdotool(app, "type", "--delay", "20", " one");
    await waitFor(() => onDisk(app, note.id) === "alpha\n one", "the autosave of the first keys");
    await xdotool(app, "type", "--delay", "20", " two");
    await deleteFromMenu(app, note.id);
    await app.window(pad);
    await waitFor(async () => (await toasts(app)).includes("笔记「Plan」已不存在，其内容已另存为新笔记"), "the pad's word of the new note");
    await waitFor(() => storedNotes(app).length === 1, "the new note");
    const [kept] = storedNotes(app);
    assert.notEqual(kept.id, note.id);
    assert.deepEqual({ title: kept.title, text: kept.text }, { title: "Plan", text: "alpha\n one two" });

    await keysInto(app, await onScreen(app.env, pad), "ctrl+End");
    await xdotool(app, "type", "--delay", "20", " three");
    await waitFor(() => storedNotes(app)[0]?.text === "alpha\n one two three", "the next autosave");
    await sleep(1200);
    assert.deepEqual(storedNotes(app).map((n) => n.id), [kept.id]);
    assert.equal(await value(app, "surface-body"), "alpha\n one two three");
  }),
);

// A save of this application's own window is announced, not asked about:
// the other window holding text on the same note goes on with it, and its
// own save then writes it.
for (const other of ["a quick note", "the main editor"]) {
  test(
    `a quick note's save does not make ${other} on the same note ask, and ${other} keeps and then saves its text`,
    withApp(async (app) => {
      await ready(app);
      await withoutAutosave(app);
      const note = await createNote(app, "Plan", "alpha\n");
      let label = "main";
      const field = other === "the main editor" ? "editor-body" : "surface-body";
      if (other === "the main editor") {
        await openNote(app, note.id);
        await caretAtBodyEnd(app);
      } else {
        // A quick note that opens the note from its list.
        label = await quickNote(app, { x: 100, y: 600, width: 300, height: 300 });
        await pointerClick(app, label, '[data-testid="surface-tab-open"]');
        const row = `[data-testid="surface-note-row"][data-note-id="${note.id}"]`;
        await waitFor(() => app.exec((s) => !!document.querySelector(s), row), "the note in the pad's list");
        await pointerClick(app, label, row);
        await waitFor(async () => (await value(app, field)) === "alpha\n", "the note in the quick note");
        await pointerClick(app, label, '[data-testid="surface-body"]');
        await xdotool(app, "key", "ctrl+End");
      }
      await xdotool(app, "type", "--delay", "20", "other");
      await waitFor(async () => (await value(app, field)) === "alpha\nother", `the keys in ${other}`);

      const pad = await padOn(app, note.id);
      await xdotool(app, "type", "--delay", "20", "pad");
      await waitFor(async () => (await value(app, "surface-body")) === "alpha\npad", "the pad's keys");
      await xdotool(app, "key", "ctrl+s");
      await waitFor(() => onDisk(app, note.id) === "alpha\npad", "the pad's save");

      await noQuestion(app, label, 2500);
      await app.window(label);
      assert.equal(await value(app, field), "alpha\nother");
      await keysInto(app, await onScreen(app.env, label), "ctrl+s");
      await waitFor(() => onDisk(app, note.id) === "alpha\nother", `the save of ${other}`);
      await noQuestion(app, label, 1500);
      // The pad, clean after its save, shows what the other window wrote.
      await app.window(pad);
      await waitFor(async () => (await value(app, "surface-body")) === "alpha\nother", "the other window's text in the pad");
      assert.deepEqual(notes(app), [{ title: "Plan", text: "alpha\nother" }]);
    }),
  );
}

const trashed = (app) => {
  const dir = path.join(app.environment().XDG_DATA_HOME, "Trash", "files");
  return fs.existsSync(dir) ? fs.readdirSync(dir) : [];
};
const categoryOf = (app, id) => storedNotes(app).find((n) => n.id === id)?.category;

/** The main window's sidebar shows the note in `category` (and only there), unfolded by a real click. */
async function sidebarShows(app, id, category) {
  await app.mainWindow();
  if (category) {
    const group = `[data-category="${category}"]`;
    await waitFor(() => app.exec((s) => !!document.querySelector(s), group), `the sidebar's group ${category}`);
    const inGroup = () => app.exec((s, i) => !!document.querySelector(`${s} [data-note-id="${i}"]`), group, id);
    if (!(await inGroup())) await pointerClick(app, "main", `${group} [data-testid="category-header"]`);
    await waitFor(inGroup, `the note's row under ${category}`);
  }
  await waitFor(() => app.exec((i) => !!document.querySelector(`[data-testid="note-row"][data-note-id="${i}"]`), id), "the note's row");
  const groups = await app.exec(
    (i) => [...document.querySelectorAll(`[data-testid="note-row"][data-note-id="${i}"]`)].map((r) => r.closest("[data-category]")?.getAttribute("data-category") ?? ""),
    id,
  );
  assert.deepEqual(groups, [category]);
}

// The main window moves a note round its categories as fast as the native
// side answers while the user types into a quick note on it, so that the
// pad's list is mostly a move or two behind when an autosave goes out. A save
// must never put the note back where that list had it: it would undo the
// move, and the file the move left would go to the trash. Then the note's
// category is renamed, and deleted, under typed text the pad has not saved.
test(
  "a quick note's autosaves leave its note where the main window moves it, renames or deletes its category meanwhile",
  withApp(async (app) => {
    await ready(app);
    const note = await createNote(app, "Plan", "alpha\n", "A");
    const pad = await padOn(app, note.id);
    await app.mainWindow();
    await app.exec((id) => {
      const moves = (window.__moves = { count: 0, stop: false, last: null, error: null, done: false });
      void (async () => {
        for (const cats = ["B", "C", "A"]; !moves.stop; moves.count++) {
          try {
            moves.last = (await window.__QUIREPAD__.invoke("notes_move_category", { id, category: cats[moves.count % 3] })).category;
          } catch (e) {
            moves.error = JSON.stringify(e);
            break;
          }
        }
        moves.done = true;
      })();
    }, note.id);
    await app.window(pad);
    let typed = "alpha\n";
    for (const word of [" one", " two", " three", " four"]) {
      await xdotool(app, "type", "--delay", "20", word);
      typed += word;
      await waitFor(() => onDisk(app, note.id) === typed, `the autosave of "${word}" while the note moves`, 15000);
    }
    await app.mainWindow();
    await app.exec(() => (window.__moves.stop = true));
    const moves = await waitFor(() => app.exec(() => window.__moves.done && window.__moves), "the moves to stop");
    assert.equal(moves.error, null);
    assert.ok(moves.count > 20, `${moves.count} moves`);
    assert.deepEqual(trashed(app), []);
    assert.equal(categoryOf(app, note.id), moves.last);
    assert.equal(onDisk(app, note.id), typed);

    // Renamed, then deleted, each while the pad holds keys its autosave has not taken yet.
    for (const [change, now] of [
      [(c) => ok(app, "categories_rename", { oldName: c, newName: "Renamed" }), "Renamed"],
      [(c) => ok(app, "categories_delete", { name: c }), ""],
    ]) {
      await app.window(pad);
      await xdotool(app, "type", "--delay", "20", " more");
      typed += " more";
      await waitFor(async () => (await value(app, "surface-body")) === typed, "the pad's keys");
      await app.mainWindow();
      await change(categoryOf(app, note.id));
      await waitFor(() => onDisk(app, note.id) === typed, `the pad's autosave after the change to "${now}"`, 15000);
      await sleep(1200);
      assert.equal(categoryOf(app, note.id), now);
      assert.equal(onDisk(app, note.id), typed);
      await noQuestion(app, pad, 500);
      await sidebarShows(app, note.id, now);
    }
    // Only the deleted category's own directory went to the trash.
    assert.deepEqual(trashed(app), ["Renamed"]);
    assert.deepEqual(notes(app), [{ title: "Plan", text: typed }]);
  }),
);
