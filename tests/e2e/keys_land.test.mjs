// Every key typed into the main editor ends up where it was typed, also when
// the page is busy and the keys queue behind it: real keys through XTest at
// 10 ms a key, a click on another note right after them, Ctrl+N in the
// middle of them, and a window closed to the tray while the page still had
// a key to answer.
import assert from "node:assert/strict";
import { test } from "node:test";
import { startWatcher, trayClick, xdotool } from "./lib/desktop.mjs";
import { withApp } from "./lib/harness.mjs";
import { caretAtBodyEnd, createNote, noteText, onScreen, openNote, pointerClick, ready, selectedId, waitFor } from "./lib/mainwin.mjs";
import { storedNotes } from "./lib/surface.mjs";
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
