// The first key typed into the main editor after a quick note was closed,
// read from the X server: what the web process does once windows have
// closed (the collection the app asks for when it is left alone, and what
// is given back after it) falls on every window, and on the next key most.
// A store of many notes (dataset.mjs) and a note open in the main editor;
// then, round after round, a quick note opened with Ctrl+Space, typed into
// and closed with Alt+F4, and one key typed into the main editor through
// XTest, timed from when it reached the server to the first drawing inside
// the editor's body (DAMAGE, xframes.py). Each round does this twice: the
// key 300 ms after the web process has answered the collection asked for
// after the close ("after the collection"), and the key 800 ms after the
// close, before the app has been left alone long enough to ask ("before
// it"). Prints median, p95 and max of each, and the collections' count.
// With "pad" as the third argument the key goes instead into a quick note
// kept open beside the main window, clicked into just before the key: the
// pages of the process the quick notes share, unlike the main window's,
// are laid out again after their collection.
// Run by hand (never by ctest), on an X display
// or without one (the harness then starts its own Xvfb):
//
//   node bench/desktop/first_key_bench.mjs [rounds (15)] [notes (10000)] [into (main)]
//
// QP_APP names the executable (default build/tamsel-quirepad). Needs
// python3 and the X libraries xframes.py loads (libX11, libXdamage, libXtst).
import fs from "node:fs";
import path from "node:path";
import { App } from "../../tests/e2e/lib/harness.mjs";
import { xdotool } from "../../tests/e2e/lib/desktop.mjs";
import { caretAtBodyEnd, keyboardIn, onScreen, pointerClick, ready, sel, sleep, text, waitFor } from "../../tests/e2e/lib/mainwin.mjs";
import { quantile } from "../editor/lib.mjs";
import { writeStore } from "../notes/dataset.mjs";
import { boxOf, frameClient, inside } from "../notes/frames.mjs";
import { collectedInEveryProcess, quickNoteTypedAndClosed } from "./pads.mjs";

const ROUNDS = Number(process.argv[2] ?? 15);
const NOTES = Number(process.argv[3] ?? 10000);
const INTO = process.argv[4] ?? "main";
const COLLECTED = /web process: collected after \d+ closed windows[^\n]*/g;

// Each web process answers a collection on its own line; the main window's
// answer counts it once.
const collections = (app) =>
  [...app.driverLog.matchAll(COLLECTED)].map((m) => m[0]).filter((l) => !/asked through window (?!main\b)/.test(l));

const app = new App();
let frames = null;
const out = { after: [], before: [] };
try {
  writeStore(app.dirs.data, NOTES);
  // A blinking caret draws into the body on its own and would pass for the key's frame.
  const gtk = path.join(app.dirs.home, ".config/gtk-3.0");
  fs.mkdirSync(gtk, { recursive: true });
  fs.writeFileSync(path.join(gtk, "settings.ini"), "[Settings]\ngtk-cursor-blink=false\n");
  await app.start();
  await ready(app);
  await waitFor(() => app.exec(() => !!document.querySelector('[data-testid="note-row"]')), "the first row", 60000);
  await app.exec(() => document.querySelector('[data-testid="note-row"]').click());
  await waitFor(async () => (await text(app, "save-state")) === "已保存", "the note", 10000);
  const env = app.environment();
  app.mainX = String(await onScreen(env, "main"));
  frames = frameClient(env);
  let pad = null;
  if (INTO === "pad") {
    pad = await app.invoke("open_notepad_window", { noteId: null, bounds: null }).then((r) => r.value);
    await frames.ask({ cmd: "watch", window: Number(await onScreen(env, pad)) });
  } else {
    await frames.ask({ cmd: "watch", window: Number(app.mainX) });
    await caretAtBodyEnd(app);
  }
  await sleep(3000);
  for (let i = 0; i < ROUNDS; i++) {
    for (const when of ["after", "before"]) {
      // Past the last key's autosave and any collection it is still owed.
      await sleep(3500);
      const from = app.driverLog.length;
      if (pad) await xdotool(app, "windowactivate", "--sync", app.mainX);
      await quickNoteTypedAndClosed(app, `key ${i}`);
      await app.mainWindow();
      if (when === "after") {
        await waitFor(() => collectedInEveryProcess(app.driverLog.slice(from)), "the collection after the close", 20000);
      }
      if (pad) {
        await app.window(pad);
        await pointerClick(app, pad, sel("surface-body"));
        await keyboardIn(app, "surface-body", "the kept quick note to have the keyboard");
      }
      await sleep(when === "after" ? 300 : 800);
      const body = await boxOf(app, sel(pad ? "surface-body" : "editor-body"));
      const r = await frames.ask({ cmd: "run", steps: [{ at: 0, key: "x" }], until: 1000 });
      const f = r.frames.find((f) => f[0] >= r.sent[0] && inside(f, body));
      const ms = f ? f[0] - r.sent[0] : 1000;
      out[when].push(ms);
    }
  }
} finally {
  frames?.stop();
  await app.stop();
}
const show = (v) =>
  !v.length ? "none" : `median ${quantile(v, 0.5).toFixed(0)} / p95 ${quantile(v, 0.95).toFixed(0)} / max ${Math.max(...v).toFixed(0)} ms ` +
  `(${v.map((x) => x.toFixed(0)).join(" ")})`;
console.log(`first key into ${INTO === "pad" ? "a quick note kept open" : "the main editor"} after a closed quick note, ${NOTES} notes, ${ROUNDS} rounds`);
console.log(`  after the collection: ${show(out.after)}`);
console.log(`  before it:            ${show(out.before)}`);
const log = collections(app);
console.log(`collections: ${log.length}; the last: ${log.at(-1) ?? "none"}`);
