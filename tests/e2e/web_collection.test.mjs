// Windows closed with Alt+F4 through the X server leave their pages to their
// web process's next full collection; once the app has been left alone, it
// asks each process with a live page for one (the main window's, and the
// one the quick notes share) through the extension it wrote out at start,
// and logs each answer. A place for that extension which others
// could change is refused: the app runs as before and says why. A process
// lost while it is asked is asked again after the next close; one that
// started without the extension is no longer asked, and the others still
// are. The collection meets a question about another program's change of
// the open note, and a signal that ends the app while the collection is
// asked for.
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
import { appPid, appProcesses, webProcesses, webProcessesByStart } from "./lib/procs.mjs";
import { ok, quickNote, storedNotes } from "./lib/surface.mjs";
import { roleOf } from "./lib/x11.mjs";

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
// The process the quick notes share answers each collection beside the
// main window's, and not always after it.
const padsAnswered = (app) =>
  waitFor(() => answers(app).filter((a) => a.label !== "main").length >= collections(app).length, "the pads' process's answers", 20000);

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
    await padsAnswered(app);
    const asked = answers(app);
    const padsProcess = asked.filter((a) => a.label !== "main");
    assert.ok(padsProcess.every((a) => a.label.startsWith("notepad-")), JSON.stringify(asked));
    assert.deepEqual(padsProcess.map((a) => a.closes), collections(app), JSON.stringify(asked));
    // The pads' process lets go of the engine's caches after every
    // collection; the main window's, whose page shows no long text, after
    // its first, and keeps them through the ones that follow within minutes.
    const caches = [...app.driverLog.matchAll(/asked through window (\S+)( and let go of the engine's caches too)?([^\n]*)/g)];
    const lines = caches.map((m) => m[0]).join("\n");
    const [first, ...later] = caches.filter((m) => m[1] === "main");
    assert.ok(first?.[2] && later.length >= 1, lines);
    assert.ok(later.every((m) => /caches kept: they went less than \d+ minutes ago/.test(m[3])), lines);
    assert.ok(caches.filter((m) => m[1] !== "main").every((m) => m[2]), lines);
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

// Lines of the log since `from` that match `re`, as their matches.
const since = (app, from, re) => [...app.driverLog.slice(from).matchAll(new RegExp(re, "g"))];
const answeredSince = (app, from, through) =>
  since(app, from, /web process: collected after \d+ closed windows[^\n]*, asked through window (\S+)/).some((m) => through(m[1]));
const isPad = (label) => label.startsWith("notepad-");

// The pages of a lost process come back in a new one; the pads' X windows
// stay, so a close then goes to the reloaded page.
async function padsReloaded(app, from, before) {
  const ended = () => since(app, from, /web process of window (\S+) ended/).map((m) => m[1]);
  await waitFor(() => ended().length, "the quick notes' windows told of their process's end", 30000);
  await waitFor(() => webProcesses(appProcesses()[0]).some((p) => p !== before.main && p !== before.pads), "their new process", 30000);
  assert.ok(ended().every(isPad), `only quick notes lost their process: ${ended()}`);
}

// A pad closed with Alt+F4; the application is held still as soon as the
// pad is off the screen, before the quiet after the close is over, while
// the quick notes' process is stopped, so that the collection's question
// waits in that process; then it is killed. Gives whether the question was
// lost with it: on a loaded machine the question may have gone out and
// been answered before the application was held.
async function killedWhileAsked(app, pad) {
  const { pads: asked } = webProcessesByStart(appProcesses()[0]);
  const from = app.driverLog.length;
  await altF4(app, pad.id);
  await waitFor(() => gone(app, pad.label), "the pad off the screen", 15000);
  const pid = appPid(app);
  process.kill(pid, "SIGSTOP");
  process.kill(asked, "SIGSTOP");
  process.kill(pid, "SIGCONT");
  await waitFor(() => answeredSince(app, from, (l) => l === "main"), "the main window's process's answer", 20000);
  const before = { main: webProcessesByStart(appProcesses()[0]).main, pads: asked };
  process.kill(asked, "SIGKILL");
  const lost = /asked through window notepad-\S+: the process ended before it answered/;
  const outcome = await waitFor(
    () => (since(app, from, lost).length ? "lost" : answeredSince(app, from, isPad) ? "answered" : null),
    "the question to the killed process logged as lost",
    30000,
  );
  await padsReloaded(app, from, before);
  return outcome === "lost";
}

test(
  "a quick note's web process killed while the collection after its close asks it: the loss is logged, and the next close is collected in both processes",
  withApp(async (app) => {
    await ready(app);
    const pads = await twoPads(app);
    await padsAnswered(app);
    let lost = await killedWhileAsked(app, pads[0]);
    if (!lost) lost = await killedWhileAsked(app, pads[1]);
    assert.ok(lost, "the question was answered before the process was stopped, twice");

    // The driver ends its session when a page of it is lost, so from here
    // on the keys alone open the pad.
    const main = await onScreen(app.env, "main");
    await keysInto(app, main, "ctrl+space");
    const pad = await waitFor(async () => {
      const active = await xdotool(app, "getactivewindow");
      return active && active !== main && !pads.some((p) => p.id === active) ? active : null;
    }, "a quick note opened with Ctrl+Space", 30000);
    const next = app.driverLog.length;
    await closeWithAltF4(app, roleOf(app.env, pad), "a pad off the screen", pad);
    await waitFor(() => answeredSince(app, next, (l) => l === "main") && answeredSince(app, next, isPad), "both processes' answers after the next close", 20000);
  }),
);

// What a cleaner of the runtime directory does: the engine loads the
// extension into each process as it starts, so the processes started
// before keep it, and one started after has none.
test(
  "with the extension's copy gone, a quick notes' process started after it is no longer asked, and the main window's still collects",
  withApp(async (app) => {
    await ready(app);
    const pads = await twoPads(app);
    const dir = path.join(app.dirs.runtime, "com.tamsel-quirepad.app", "web-extension");
    for (const f of fs.readdirSync(dir)) fs.rmSync(path.join(dir, f));
    const before = webProcessesByStart(appProcesses()[0]);
    await padsAnswered(app);
    const from = app.driverLog.length;
    process.kill(before.pads, "SIGKILL");
    await padsReloaded(app, from, before);

    const unhandled = /asked through window (notepad-\S+): Message quirepad\.collect was not handled/;
    let next = app.driverLog.length;
    await closeWithAltF4(app, pads[0].label, "a pad off the screen", pads[0].id);
    await waitFor(() => since(app, next, unhandled).length, "the new process's answer", 20000);
    await waitFor(() => answeredSince(app, next, (l) => l === "main"), "the main window's collection", 20000);

    next = app.driverLog.length;
    await closeWithAltF4(app, pads[1].label, "the other pad off the screen", pads[1].id);
    await waitFor(() => answeredSince(app, next, (l) => l === "main"), "the main window's collection after the next close", 20000);
    // Both are asked in the same turn: a question to the quick notes'
    // process would have been answered by now, and at once.
    await sleep(1000);
    assert.equal(since(app, from, unhandled).length, 1, app.driverLog.slice(from));
    assert.equal(since(app, next, /asked through window notepad-/).length, 0, app.driverLog.slice(next));
  }),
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
