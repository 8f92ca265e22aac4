// Every key typed into the main editor ends up where it was typed, also when
// the page is busy and the keys queue behind it: real keys through XTest at
// 10 ms a key, a click on another note right after them, Ctrl+N in the
// middle of them, a window closed to the tray while the page still had a
// key to answer, and a long note's window closed or the application ended
// right after typing, while its keys still wait in the engine.
import assert from "node:assert/strict";
import { test } from "node:test";
import { altF4, startWatcher, trayClick, xdotool } from "./lib/desktop.mjs";
import { withApp } from "./lib/harness.mjs";
import { caretAtBodyEnd, createNote, gone, noteText, onScreen, openNote, pointerClick, ready, selectedId, value, waitFor } from "./lib/mainwin.mjs";
import { appPid } from "./lib/procs.mjs";
import { ok, padOn, storedNotes } from "./lib/surface.mjs";
import { windowsWithRole } from "./lib/x11.mjs";

const body = (app) => app.exec(() => document.querySelector('[data-testid="editor-body"]')?.value);
const row = (id) => `[data-testid="note-row"][data-note-id="${id}"]`;

// A page slow to answer keys, as one busy with a long render is: each key
// takes it `perKey` ms, F8 (which it leaves alone) 700 ms. The keys typed
// meanwhile wait in the engine's queue, and a click made meanwhile reaches
// the page before them.
async function slowKeys(app, perKey) {
  await app.exec((ms) => {
    document.addEventListener(
      "keydown",
      (e) => {
        const end = performance.now() + (e.key === "F8" ? 700 : ms);
        while (performance.now() < end);
        window.__lastKey = e.key;
      },
      true,
    );
  }, perKey);
}

async function firstNoteOpen(app, perKey = 0) {
  await ready(app);
  const other = await createNote(app, "Other", "other text");
  const first = await createNote(app, "First", "first text");
  await openNote(app, first.id);
  await caretAtBodyEnd(app);
  await slowKeys(app, perKey);
  return { first, other };
}

// A page that answers each key at once, and one that takes 30 ms a key.
for (const perKey of [0, 30]) {
  test(
    `keys typed right before a click on another note are all saved in the first note, none in the second (${perKey} ms a key)`,
    withApp(async (app) => {
      const { first, other } = await firstNoteOpen(app, perKey);
      await pointerClick(app, "main", row(other.id), 0);
      await xdotool(app, "type", "--delay", "10", "--args", "1", " typed ahead", "click", "1");
      await waitFor(async () => (await selectedId(app)) === other.id, "the other note to open");
      await waitFor(() => noteText(app, first.id) === "first text typed ahead", "every key in the first note's file");
      assert.equal(await body(app), "other text");
      assert.equal(noteText(app, other.id), "other text");
    }),
  );
}

test(
  "keys typed right after Ctrl+N go into the new note, those before it stay in the open one",
  withApp(async (app) => {
    const { first, other } = await firstNoteOpen(app);
    await xdotool(app, "type", "--delay", "10", "--args", "1", " before", "key", "ctrl+n", "type", "--delay", "10", "after it");
    await waitFor(async () => (await body(app)) === "after it", "the new note with the keys typed after Ctrl+N");
    await waitFor(() => storedNotes(app).length === 3 && storedNotes(app).some((n) => n.text === "after it"), "the new note saved");
    assert.equal(noteText(app, first.id), "first text before");
    assert.equal(noteText(app, other.id), "other text");
  }),
);

test(
  "the first key typed after the window comes back from the tray lands, when it was closed while the page was busy",
  withApp(async (app) => {
    const { first } = await firstNoteOpen(app);
    const item = await (await startWatcher(app)).item();
    await xdotool(app, "type", "--delay", "10", " unsaved");
    await waitFor(async () => (await body(app)) === "first text unsaved", "the keys before closing");
    // Closed while the page has F8 and Alt still to answer; it answers them
    // while the window is in the tray.
    await xdotool(app, "key", "F8", "key", "alt+F4");
    await waitFor(() => windowsWithRole(app.env, "main", { onlyVisible: true }).length === 0, "the window in the tray");
    await waitFor(() => app.exec(() => window.__lastKey === "Alt"), "the page to answer Alt");
    await trayClick(app, item, "打开主窗口");
    const xid = await onScreen(app.env, "main");
    await waitFor(async () => (await xdotool(app, "getwindowfocus")) === xid, "the keyboard in the window");
    await xdotool(app, "type", "--delay", "10", " back");
    await waitFor(async () => (await body(app)) === "first text unsaved back", "every key after the restore", 10000);
    await waitFor(() => noteText(app, first.id) === "first text unsaved back", "the text on disk");
  }),
);

// About 130 KB: each key costs the page of such a note long enough that
// keys typed at 20 ms a key queue in the engine behind it.
const LONG = Array.from({ length: 2400 }, (_, k) => `- item ${k} of a long list, with a few *words* to wrap`).join("\n");
const WORD = " QUEUEDKEYS";

// Ends once the keys are in the file, or fails when they never come: the
// window is gone or the application ended, so nothing saves them later.
async function keysOnDisk(app, id) {
  await waitFor(() => noteText(app, id) === LONG + WORD, "every key in the file", 5000).catch(() => {});
  const text = noteText(app, id);
  assert.equal(text.slice(LONG.length), WORD, `the keys typed before the close, in the note's file (" QUEUED" at ${text.indexOf(" QUEUED")} of ${text.length})`);
}

// Under load the click that gave the pad the keyboard can reach its page
// after the Ctrl+End pressed behind it, and leave the caret where it clicked.
async function caretAtPadEnd(app) {
  const atEnd = () => app.exec(() => {
    const f = document.querySelector('[data-testid="surface-body"]');
    return f.selectionStart === f.value.length;
  });
  for (let tries = 1; ; tries++) {
    try {
      return await waitFor(atEnd, "the caret at the pad's end", 5000);
    } catch (e) {
      if (tries === 3) throw e;
      await xdotool(app, "key", "ctrl+End");
    }
  }
}

for (const [how, close] of [
  [
    "Alt+F4 on a quick note",
    async (app, note) => {
      const pad = await padOn(app, note.id);
      await caretAtPadEnd(app);
      const xid = await onScreen(app.env, pad);
      await xdotool(app, "type", "--delay", "20", WORD);
      await altF4(app, xid);
      await waitFor(() => gone(app, pad), "the pad to close", 40000);
    },
  ],
  [
    "Alt+F4 on the main window, closing the application",
    async (app, note) => {
      const config = await ok(app, "config_get");
      await ok(app, "config_save", { config: { ...config, closeToTray: false } });
      await openNote(app, note.id);
      await caretAtBodyEnd(app);
      const xid = await onScreen(app.env, "main");
      await xdotool(app, "type", "--delay", "20", WORD);
      await altF4(app, xid);
      await waitFor(() => !app.appPid(), "the application to end", 40000);
    },
  ],
  [
    "SIGTERM",
    async (app, note) => {
      await openNote(app, note.id);
      await caretAtBodyEnd(app);
      await xdotool(app, "type", "--delay", "20", WORD);
      // Once the page has its first key the application has every other one
      // from the X server; the rest still wait in the engine.
      await waitFor(async () => (await value(app, "editor-body")).length > LONG.length, "the first key in the page", 20000);
      process.kill(appPid(app), "SIGTERM");
      await waitFor(() => !app.appPid(), "the application to end", 40000);
    },
  ],
]) {
  test(
    `${how} right after typing into a long note saves every key`,
    withApp(async (app) => {
      await ready(app);
      const note = await createNote(app, "Long", LONG);
      await close(app, note);
      await keysOnDisk(app, note.id);
    }),
  );
}
