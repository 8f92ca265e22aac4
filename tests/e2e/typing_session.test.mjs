// A session spent typing and switching notes in the main window alone closes
// no window, yet what the main window's page renders for each key and
// switch stays in the engine's caches of its web process, which only that
// process's relief frees. So its own work has the app ask that process, and
// no other, for a collection with the relief once the app is left alone,
// at most once in five minutes. Real clicks and keys through XTest, real
// saves to the note files.
import assert from "node:assert/strict";
import { test } from "node:test";
import { xdotool } from "./lib/desktop.mjs";
import { withApp } from "./lib/harness.mjs";
import { caretAtBodyEnd, createNote, noteText, onScreen, pointerClick, ready, selectedId, sleep, waitFor } from "./lib/mainwin.mjs";
import { ageMs } from "./lib/procs.mjs";

const row = (id) => `[data-testid="note-row"][data-note-id="${id}"]`;
const asked = (app) => [...app.driverLog.matchAll(/web process: (?:no )?collect[^\n]*?asked through window (\S+)([^\n]*)/g)];
const WHILE_MS = 5 * 60_000;

test(
  "typing and switching notes in the main window alone has its process alone collect and let go of the engine's caches, once in five minutes",
  withApp(async (app) => {
    // The main window's work starts with the app: its page's first commands.
    const started = Date.now() - ageMs(app.appPid());
    await ready(app);
    const notes = [await createNote(app, "甲", "first"), await createNote(app, "乙", "second")];
    const typed = ["first", "second"];
    const main = await onScreen(app.env, "main");
    // One round: a click on the other note, the caret at its end, a word
    // typed and saved; then the user reads for a while.
    let round = 0;
    const work = async () => {
      const i = round++ % 2;
      await pointerClick(app, "main", row(notes[i].id));
      await waitFor(async () => (await selectedId(app)) === notes[i].id, `note ${i} to open`);
      await caretAtBodyEnd(app);
      const word = ` w${round}`;
      await xdotool(app, "windowactivate", "--sync", main);
      await xdotool(app, "type", "--delay", "20", word);
      typed[i] += word;
      await waitFor(() => noteText(app, notes[i].id) === typed[i], `round ${round} saved`, 15000);
    };
    // Well inside the five minutes since the app started (and with it the
    // main window's first work), nothing is asked: no window closed.
    while (Date.now() - started < WHILE_MS - 45_000) {
      await work();
      assert.deepEqual(asked(app).map((m) => m[0]), [], `round ${round}`);
      await sleep(8000);
    }
    // Once they are over, the first quiet asks the main window's process.
    await waitFor(() => asked(app).length > 0, "a collection after the main window's work", WHILE_MS + 90_000 - (Date.now() - started));
    await sleep(3000);  // the other process would answer as well by now
    const lines = asked(app).map((m) => m[0]).join("\n");
    const [only, ...more] = asked(app);
    assert.equal(more.length, 0, lines);
    assert.equal(only[1], "main", lines);
    assert.match(only[0], /collected after the work in its own window in [\d.]+ ms/, lines);
    assert.match(only[2], /^ and let go of the engine's caches too/, lines);
    // More work and another quiet within the five minutes ask nothing.
    await work();
    await work();
    await sleep(5000);
    assert.equal(asked(app).length, 1, asked(app).map((m) => m[0]).join("\n"));
    for (const [i, n] of notes.entries()) assert.equal(noteText(app, n.id), typed[i]);
  }),
);
