import assert from "node:assert/strict";
import path from "node:path";
import { test } from "node:test";
import { altF4, openWatch, stopOnUnmap, visibleWindows, xdotool } from "./lib/desktop.mjs";
import { withApp } from "./lib/harness.mjs";
import { gone, keyboardIn, noteFile, noteText, sleep, value, waitFor } from "./lib/mainwin.mjs";
import { appPid, webProcessesByStart } from "./lib/procs.mjs";
import { storedNotes } from "./lib/surface.mjs";
import { roleOf, watchActiveWindow, windowsWithRole } from "./lib/x11.mjs";

const notepads = (app) => visibleWindows(app, "青简便签");
const main = (app) => visibleWindows(app, "青简");

async function withToggleShortcut(app) {
  await app.mainWindow();
  const config = (await app.invoke("config_get")).value;
  const saved = await app.invoke("config_save", { config: { ...config, toggleVisibilityShortcut: "Ctrl+Alt+H" } });
  assert.ok(saved.ok, JSON.stringify(saved.error));
  await waitFor(async () => (await main(app)).length === 1, "the main window");
}

test(
  "the global shortcut opens a quick notepad, except while a shortcut is being recorded",
  withApp(async (app) => {
    await app.mainWindow();
    await waitFor(async () => (await main(app)).length === 1, "the main window");
    await xdotool(app, "key", "ctrl+space");
    await waitFor(async () => (await notepads(app)).length === 1, "a quick notepad");

    assert.deepEqual(await app.invoke("start_shortcut_recording"), { ok: true, value: null });
    await xdotool(app, "key", "ctrl+space");
    await sleep(800);
    assert.equal((await notepads(app)).length, 1, "no notepad while recording");
    assert.deepEqual(await app.invoke("stop_shortcut_recording"), { ok: true, value: null });
    await xdotool(app, "key", "ctrl+space");
    await waitFor(async () => (await notepads(app)).length === 2, "a second notepad after recording");
  }),
);

test(
  "the visibility shortcut hides every visible window and brings the same ones back",
  withApp(async (app) => {
    await withToggleShortcut(app);
    await xdotool(app, "key", "ctrl+space");
    await waitFor(async () => (await notepads(app)).length === 1, "a quick notepad");

    await xdotool(app, "key", "ctrl+alt+h");
    await waitFor(async () => (await main(app)).length + (await notepads(app)).length === 0, "everything hidden");
    await xdotool(app, "key", "ctrl+alt+h");
    await waitFor(async () => (await main(app)).length === 1 && (await notepads(app)).length === 1, "both back");
  }),
);

test(
  "a quick notepad opened just before everything is hidden stays hidden and comes back with the rest",
  withApp(async (app) => {
    await withToggleShortcut(app);

    // Both presses reach the application before the new pad's page has
    // drawn and revealed itself.
    await xdotool(app, "key", "ctrl+space", "ctrl+alt+h");
    await sleep(2500);
    assert.equal((await main(app)).length + (await notepads(app)).length, 0, "everything stays hidden");
    await xdotool(app, "key", "ctrl+alt+h");
    await waitFor(async () => (await main(app)).length === 1 && (await notepads(app)).length === 1, "both back");
  }),
);

// Each pad is closed the moment it shows: the standby pool runs dry, and
// the later pads are fresh windows closed as soon as they are mapped.
test(
  "quick notes closed with Alt+F4 as soon as Ctrl+Space shows them leave no window behind, and the next one comes as usual",
  withApp(async (app) => {
    await app.mainWindow();
    await waitFor(async () => (await main(app)).length === 1, "the main window");
    for (let round = 1; round <= 6; round++) {
      await xdotool(app, "key", "ctrl+space");
      const [pad] = await waitFor(async () => {
        const shown = await notepads(app);
        return shown.length > 0 && shown;
      }, `quick note ${round} on the screen`);
      await altF4(app, pad);
      await waitFor(async () => (await notepads(app)).length === 0, `quick note ${round} closed`, 15000);
    }
    assert.equal((await main(app)).length, 1, "the main window stays");
    await sleep(2000);
    assert.equal((await notepads(app)).length, 0, "no quick note comes back");

    await xdotool(app, "key", "ctrl+space");
    const started = Date.now();
    const [shown] = await waitFor(async () => {
      const pads = await notepads(app);
      return pads.length === 1 && pads;
    }, "the next quick note");
    await app.window(roleOf(app.env, shown));
    await keyboardIn(app, "surface-body", "the keyboard in the next pad");
    assert.ok(Date.now() - started < 3000, `the next quick note took ${Date.now() - started} ms`);
    await xdotool(app, "type", "--delay", "20", "after");
    await waitFor(async () => (await value(app, "surface-body")) === "after", "keys in the next pad");
  }),
);

// The page that was asked to close its window is lost before it answers;
// the window's page loads again in a new process and knows nothing of it.
test(
  "a quick note closed with Alt+F4 while its web process is stuck, a process that then ends, still goes",
  withApp(async (app) => {
    await app.mainWindow();
    await waitFor(async () => (await main(app)).length === 1, "the main window");
    await xdotool(app, "key", "ctrl+space");
    const [pad] = await waitFor(async () => {
      const shown = await notepads(app);
      return shown.length > 0 && shown;
    }, "a quick note on the screen");
    const stuck = webProcessesByStart(appPid(app)).pads;
    process.kill(stuck, "SIGSTOP");
    const from = app.driverLog.length;
    await altF4(app, pad);
    // Ended before the close reaches the application, the page would let
    // the window close at once.
    await sleep(1500);
    await app.invoke("config_get");
    process.kill(stuck, "SIGKILL");
    const ended = /web process of window notepad-\S+ ended/;
    await waitFor(() => ended.test(app.driverLog.slice(from)), "the page's process told as ended");
    await waitFor(async () => (await notepads(app)).length === 0, "the quick note closed", 25000);
  }),
);

// The page pools its window and only then answers the close; stopped in
// between, it leaves that close waiting until its time runs out, while
// Ctrl+Space has long handed the window out again as a new quick note.
test(
  "a quick note handed out again while its page, stopped, never answered the close that pooled it stays when that close's time runs out",
  withApp(async (app, t) => {
    await app.mainWindow();
    await waitFor(async () => (await main(app)).length === 1, "the main window");
    // With both standby pages ready the pool keeps one back, and the closed
    // pad goes back to it rather than ending its window.
    const windows = async () => (await app.invoke("plugin:window|get_all_windows")).value;
    const standby = await waitFor(async () => {
      const pads = (await windows()).filter((l) => l.startsWith("notepad-"));
      return pads.length === 2 && pads;
    }, "two standby notepads");
    for (const l of standby) {
      await app.window(l);
      await waitFor(() => app.exec(() => !!document.querySelector('[data-testid="surface-body"]')), `${l} ready`);
    }
    await app.window("main");
    await xdotool(app, "key", "ctrl+space");
    const [pad] = await waitFor(async () => {
      const shown = await notepads(app);
      return shown.length === 1 && shown;
    }, "a quick note on the screen");
    const label = roleOf(app.env, pad);
    await app.window(label);
    await keyboardIn(app, "surface-body", "the keyboard in the pad");
    await xdotool(app, "type", "--delay", "20", "before");
    await waitFor(async () => (await value(app, "surface-body")) === "before", "the keys in the pad");
    await app.window("main");
    const pads = webProcessesByStart(appPid(app)).pads;
    const watch = await stopOnUnmap(app, pad, pads);
    const from = app.driverLog.length;
    await altF4(app, pad);
    await watch.stopped();
    try {
      await waitFor(() => storedNotes(app).some((n) => n.text === "before"), "the first quick note saved");
      assert.ok((await windows()).includes(label), "the pad back in the pool");
      await xdotool(app, "key", "ctrl+space");
      await waitFor(async () => {
        const shown = await notepads(app);
        return shown.length === 1 && roleOf(app.env, shown[0]) === label;
      }, "the same window handed out again");
      const timedOut = new RegExp(`close of ${label} \\(request [^)]*\\): no answer in time`);
      // The peer may be scheduled too late on a loaded machine: the page's
      // answer then got out before the stop, and there is nothing to show.
      const ranOut = await waitFor(() => timedOut.test(app.driverLog.slice(from)), "the close's time", 45000).then(
        () => true,
        () => false,
      );
      if (!ranOut) return t.skip("the page answered the close before it was stopped");
      await sleep(500);
      assert.deepEqual((await notepads(app)).map((w) => roleOf(app.env, w)), [label], "the new quick note stays");
    } finally {
      process.kill(pads, "SIGCONT");
    }
    await app.window(label);
    await keyboardIn(app, "surface-body", "the keyboard in the new quick note");
    await xdotool(app, "type", "--delay", "20", "after");
    await waitFor(async () => (await value(app, "surface-body")) === "after", "the keys in the new quick note");
    await altF4(app, pad);
    await waitFor(async () => (await notepads(app)).length === 0, "the new quick note closed", 15000);
    await waitFor(() => storedNotes(app).some((n) => n.text === "after"), "the new quick note saved");
  }),
);

// Keys typed until `landed()` gives something: a page that loads again
// takes no key before its body has the keyboard.
function typedUntil(app, key, landed, what) {
  return waitFor(async () => {
    await xdotool(app, "type", "--delay", "20", key);
    return waitFor(landed, what, 3000).catch(() => null);
  }, what, 30000);
}

// A quick note's page loads again once its web process is lost, and takes
// a close as soon as it listens, while its start-up still reads the list
// and the note: a close that pooled the window by then must leave it off
// the screen when that start-up ends. A close that comes before the page
// listens ends the window, and tests nothing of that: the round is begun
// again then. The driver's session ends with a page of it, so from the
// first loss on only keys and the X server are used.
async function closedWhileReloading(app) {
  const known = new Set(storedNotes(app).map((n) => n.id));
  await xdotool(app, "key", "ctrl+space");
  const pad = await waitFor(async () => {
    const active = await xdotool(app, "getactivewindow");
    return (await notepads(app)).includes(active) && active;
  }, "a quick note on the screen, with the keyboard");
  const label = roleOf(app.env, pad);
  const note = await typedUntil(app, "b", () => storedNotes(app).find((n) => !known.has(n.id)), "the quick note's keys saved");
  // Every page of the process loads again and, as it begins to listen,
  // reads the settings and the list, each read opening the settings' file.
  // Once those reads have stopped, the pad's page listens, and lays out
  // what it read for a while before it reads its note.
  const ours = (await xdotool(app, "search", "--class", "tamsel-quirepad")).split("\n").filter(Boolean);
  const pages = ours.filter((id) => roleOf(app.env, id)?.startsWith("notepad-")).length;
  const listed = await openWatch(app, path.join(app.dirs.config, "config.json"), 2 * pages, 60);
  const read = await openWatch(app, noteFile(app, note.id));
  const from = app.driverLog.length;
  process.kill(webProcessesByStart(appPid(app)).pads, "SIGKILL");
  await listed.opened(30000);
  await xdotool(app, "key", "alt+F4");
  await waitFor(() => gone(app, label), "the quick note off the screen", 15000);
  // A pooled window is hidden, an ended one has no X window left.
  if (windowsWithRole(app.env, label).length === 0) return null;
  return { pad, label, note, read, from };
}

test(
  "a quick note closed with Alt+F4 while its page loads again after its web process was lost stays off the screen, back in the pool, and the next Ctrl+Space hands it out working",
  withApp(async (app) => {
    await app.mainWindow();
    await waitFor(async () => (await main(app)).length === 1, "the main window");
    let closed = null;
    for (let round = 1; round <= 4 && !closed; round++) closed = await closedWhileReloading(app);
    assert.ok(closed, "every close came before the reloaded page listened");
    const { pad, label, note, read, from } = closed;
    // Its start-up ends just after it has read its note again.
    await read.opened(30000);
    for (const end = Date.now() + 1500; Date.now() < end; await sleep(50)) {
      assert.ok(gone(app, label), "the closed quick note stays off the screen");
    }
    await waitFor(() => /web process: collected after \d+ closed windows/.test(app.driverLog.slice(from)), "the closed window's page let go", 20000);

    // Last in, first out: the pool hands the same window out as a new quick note.
    const known = new Set(storedNotes(app).map((n) => n.id));
    await xdotool(app, "key", "ctrl+space");
    await waitFor(async () => (await xdotool(app, "getactivewindow")) === pad, "the same window handed out again, with the keyboard");
    const typed = await typedUntil(app, "a", () => storedNotes(app).find((n) => !known.has(n.id)), "the keys saved as a new note");
    assert.match(typed.text, /^a+$/);
    assert.match(noteText(app, note.id), /^b+$/, "the first note as it was saved");
  }),
);

// Each quick note's page loads again in a new process once the one they
// shared is lost, and gets to the end of its start-up in its own time.
test(
  "with two quick notes open, their web process lost and their pages loaded again, the keyboard stays in the one the user was in and Alt+F4 closes that one",
  withApp(async (app) => {
    await app.mainWindow();
    const [mainId] = await waitFor(async () => {
      const shown = await main(app);
      return shown.length === 1 && shown;
    }, "the main window");
    const pads = [];
    for (const text of ["first", "second"]) {
      await xdotool(app, "key", "ctrl+space");
      const id = await waitFor(async () => (await notepads(app)).find((w) => !pads.some((p) => p.id === w)), `quick note ${text}`);
      const label = roleOf(app.env, id);
      await app.window(label);
      await keyboardIn(app, "surface-body", `the keyboard in quick note ${text}`);
      await xdotool(app, "type", "--delay", "20", text);
      const note = await waitFor(() => storedNotes(app).find((n) => n.text === text), `quick note ${text} saved`);
      pads.push({ id, label, note });
    }
    // The user goes back to the first one.
    const [user, other] = pads;
    await xdotool(app, "windowactivate", "--sync", user.id);
    await app.window(user.label);
    await keyboardIn(app, "surface-body", "the keyboard back in the first quick note");
    const reads = await Promise.all(pads.map((p) => openWatch(app, noteFile(app, p.note.id))));
    const active = watchActiveWindow(app.environment());
    try {
      await active.ready;
      process.kill(webProcessesByStart(appPid(app)).pads, "SIGKILL");
      // Each reloaded page reads its note again as its start-up ends.
      for (const r of reads) await r.opened(30000);
      const texts = () => pads.map((p) => noteText(app, p.note.id));
      const before = texts();
      const now = await typedUntil(app, "k", () => texts().some((t, i) => t !== before[i]) && texts(), "a key saved");
      assert.deepEqual(active.seen(), [user.id], `the active window (the first quick note is ${user.id}, the second ${other.id}, main ${mainId})`);
      assert.equal(now[1], before[1], "the second quick note's file is as it was");
      assert.match(now[0], /^(first)?k+(first)?$/, "the keys in the first quick note's file");
    } finally {
      active.stop();
    }
    // The user's next Alt+F4, into the window the keyboard is in.
    await xdotool(app, "key", "alt+F4");
    await waitFor(() => gone(app, user.label), "the first quick note off the screen", 15000);
    assert.deepEqual(windowsWithRole(app.env, other.label, { onlyVisible: true }), [other.id], "the second quick note stays");
  }),
);
