// Windows closed with Alt+F4 through the X server leave their pages to their
// web process's next full collection; once the app has been left alone, it
// asks each process with a live page for one (the main window's, and the
// one the quick notes share) through the extension it wrote out at start,
// and logs each answer. A place for that extension which others
// could change is refused: the app runs as before and says why. The
// collection meets a question about another program's change of the open
// note, and a signal that ends the app while the collection is asked for.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { altF4, keysInto, xdotool } from "./lib/desktop.mjs";
import { APP, withApp } from "./lib/harness.mjs";
import {
  answer,
  caretAtBodyEnd,
  closeWithAltF4,
  createNote,
  gone,
  noteFile,
  onScreen,
  openNote,
  questionOver,
  questionsOver,
  ready,
  sleep,
  text,
  value,
  waitFor,
} from "./lib/mainwin.mjs";
import { appPid } from "./lib/procs.mjs";
import { ok, quickNote, storedNotes } from "./lib/surface.mjs";

const exitStatusFile = (app) => path.join(app.dirs.root, "exit-status");
const keepingExitStatus = {
  binary: new URL("./lib/exit_status.sh", import.meta.url).pathname,
  before: (app) => app.prepare({ env: { QP_WRAPPED_APP: APP, QP_EXIT_STATUS: exitStatusFile(app) } }),
};

const COLLECTED = /web process: collected after (\d+) closed windows in ([\d.]+) ms.*, asked through window (\S+)/g;
const answers = (app) => [...app.driverLog.matchAll(COLLECTED)].map((m) => ({ closes: Number(m[1]), label: m[3] }));
// Each collection is counted by the main window's process's answer, which
// every collection asks.
const collections = (app) => answers(app).filter((a) => a.label === "main").map((a) => a.closes);
const notepads = async (app) => (await ok(app, "plugin:window|get_all_windows")).filter((l) => l.startsWith("notepad-"));

const closes = (app) => collections(app).reduce((a, b) => a + b, 0);

// Two quick notes on the screen while the pool is full again, so that each
// one's close ends its window rather than keeping it as a standby.
// A standby window is built only once the pool is empty: a third pad
// empties it and then goes back to it, beside the standby built meanwhile;
// its page let go of its note, so that has a collection of its own first.
async function twoPads(app) {
  const labels = [await quickNote(app), await quickNote(app), await quickNote(app)];
  await app.mainWindow();
  await waitFor(async () => (await notepads(app)).length >= 4, "a standby built beside the three pads", 20000);
  assert.equal(await ok(app, "recycle_notepad_window", { label: labels.pop() }), null);
  await waitFor(() => closes(app) >= 1, "the collection after the pad that went back to the pool", 20000);
  return Promise.all(labels.map(async (l) => ({ label: l, id: await onScreen(app.env, l) })));
}

test(
  "closing windows with Alt+F4 has the web process collect once the app is left alone, once for the burst",
  withApp(async (app) => {
    await ready(app);
    const pads = await twoPads(app);
    const before = closes(app);
    for (const p of pads) await altF4(app, p.id);
    await waitFor(() => pads.every((p) => gone(app, p.label)), "both pads off the screen", 15000);
    // Both closes answered; on a loaded machine the second may come more
    // than the quiet after the first, and then has a collection of its own.
    await waitFor(() => closes(app) >= before + 2, "a collection in the web process after both closes", 20000);
    assert.equal(closes(app), before + 2, app.driverLog.slice(-1000));
    // The standby pad lives on in the process the quick notes share, so
    // that process answers each collection beside the main window's.
    await waitFor(() => answers(app).filter((a) => a.label !== "main").length >= collections(app).length, "the pads' process's answers", 20000);
    const asked = answers(app);
    const padsProcess = asked.filter((a) => a.label !== "main");
    assert.ok(padsProcess.every((a) => a.label.startsWith("notepad-")), JSON.stringify(asked));
    assert.deepEqual(padsProcess.map((a) => a.closes), collections(app), JSON.stringify(asked));
    // The copy the engine loaded from is ours alone, under the runtime directory.
    const dir = path.join(app.dirs.runtime, "com.tamsel-quirepad.app", "web-extension");
    const files = fs.readdirSync(dir);
    assert.equal(files.length, 1, files.join(", "));
    assert.match(files[0], /^web-extension-[0-9a-f]{16}\.so$/);
    assert.equal(fs.statSync(dir).mode & 0o077, 0);
  }),
);

test(
  "a place for the extension that others may write to is refused with one log record, and windows still close",
  withApp(
    async (app) => {
      await ready(app);
      assert.match(app.driverLog, /web process: closed windows' pages are freed only when the engine collects: .*others may write/);
      const label = await quickNote(app);
      await app.mainWindow();
      await closeWithAltF4(app, label, "the pad off the screen");
      assert.deepEqual(collections(app), []);
      assert.equal(app.driverLog.match(/web process:/g).length, 1, app.driverLog.slice(-1000));
    },
    {
      before: (app) => {
        const parent = path.join(app.dirs.runtime, "com.tamsel-quirepad.app");
        fs.mkdirSync(parent, { mode: 0o777 });
        fs.chmodSync(parent, 0o777);
      },
    },
  ),
);

// The main editor holds typed text when another program rewrites its file
// right after two quick notes closed: the question about it comes up before
// the app has been left alone long enough, so the collection is asked for
// while it is open (the main window's page waits on it in its process).
async function questionAfterCloses(app) {
  await ready(app);
  const config = await ok(app, "config_get");
  await ok(app, "config_save", { config: { ...config, noteAutoSave: false } });
  await app.exec(() => location.reload());
  await app.waitForBridge();
  await ready(app);
  const note = await createNote(app, "Plan", "kept");
  await openNote(app, note.id);
  const pads = await twoPads(app);
  const before = closes(app);
  await app.mainWindow();
  await caretAtBodyEnd(app);
  await xdotool(app, "type", "--delay", "20", " typed");
  await waitFor(async () => (await value(app, "editor-body")) === "kept typed", "the keys in the editor");
  for (const p of pads) await altF4(app, p.id);
  const closed = Date.now();
  fs.writeFileSync(noteFile(app, note.id), "OTHER");
  await waitFor(() => pads.every((p) => gone(app, p.label)), "both pads off the screen", 15000);
  await questionOver(app, "main");
  return { note, closed, before };
}

const texts = (app) => storedNotes(app).map((n) => n.text).sort();

test(
  "a collection asked for while the main editor asks about another program's change leaves the question up, and both its answers then work",
  withApp(async (app) => {
    const { note, closed, before } = await questionAfterCloses(app);
    await waitFor(() => closes(app) >= before + 2, "the collection after both closes", 20000);
    assert.equal((await questionsOver(app, "main")).length, 1, "the question is still open after the collection");

    await answer(app, "main", "Escape");
    await app.mainWindow();
    assert.equal(await value(app, "editor-body"), "kept typed");
    assert.equal(await text(app, "save-state"), "未保存");
    assert.equal(fs.readFileSync(noteFile(app, note.id), "utf8"), "OTHER");

    await keysInto(app, await onScreen(app.env, "main"), "ctrl+s");
    await answer(app, "main", "alt+o");
    await waitFor(() => fs.readFileSync(noteFile(app, note.id), "utf8") === "kept typed", "the agreed save");
    assert.deepEqual(texts(app), ["kept typed"]);
  }),
);

// The application is held still across the moment its collection falls due,
// then told to end: the signal's save round and the collection's request
// start from the same turn of the main loop, with the question still open.
test(
  "SIGTERM as the collection is asked for under the main editor's open question ends with 0, the other program's text in the file and the typed text kept",
  withApp(async (app) => {
    const { closed } = await questionAfterCloses(app);
    const pid = appPid(app);
    process.kill(pid, "SIGSTOP");
    await sleep(Math.max(0, closed + 4500 - Date.now()));
    process.kill(pid, "SIGCONT");
    // The due collection is the one thing waiting for the main loop now; the
    // signal comes while the web process works on it.
    await sleep(5);
    const started = Date.now();
    process.kill(pid, "SIGTERM");
    await waitFor(() => fs.existsSync(exitStatusFile(app)), "the process to end", 15000);
    assert.ok(Date.now() - started < 15000, `ended after ${Date.now() - started} ms`);
    assert.equal(fs.readFileSync(exitStatusFile(app), "utf8").trim(), "0");
    assert.match(app.driverLog, /answered 1 open page question/);
    assert.deepEqual(texts(app), ["OTHER", "kept typed"]);
  }, keepingExitStatus),
);
