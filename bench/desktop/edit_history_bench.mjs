// What the shared web process keeps of notes typed into and left: four
// large notes visited in turn in the main window, a key typed on each visit
// (WebDriver keys into the body), then a quiet wait. Prints the web
// process's unshared memory (private pages) every ten visits and after the
// wait, and how many undo steps the engine still holds once the last note
// shows: steps typed into texts no longer shown keep those texts alive.
// Run by hand (never by ctest), on an X display or without one (the harness
// then starts its own Xvfb):
//
//   node bench/desktop/edit_history_bench.mjs [visits (30)] [note size in bytes (300000)] [quiet seconds (15)]
//
// QP_APP names the executable (default build/tamsel-quirepad).
import { App } from "../../tests/e2e/lib/harness.mjs";
import { createNote, openNote, ready, sleep, typeInBody, waitFor } from "../../tests/e2e/lib/mainwin.mjs";
import { appProcesses, commOf, descendants, unsharedMiB } from "../../tests/e2e/lib/procs.mjs";

const VISITS = Number(process.argv[2] ?? 30);
const SIZE = Number(process.argv[3] ?? 300000);
const QUIET = Number(process.argv[4] ?? 15);

function webMiB() {
  const app = appProcesses()[0];
  const web = descendants(app).find((p) => commOf(p).startsWith("WebKitWebProces"));
  return web ? unsharedMiB(web) : null;
}

const app = new App();
try {
  await app.start();
  await ready(app);
  const notes = [];
  for (let k = 0; k < 4; k++) {
    const line = `line of note ${k}, long enough to be a paragraph of some words\n`;
    notes.push(await createNote(app, `Large ${k}`, line.repeat(Math.ceil(SIZE / line.length))));
  }
  for (const n of notes) await openNote(app, n.id);
  await sleep(QUIET * 1000);
  console.log(`start: web ${webMiB().toFixed(1)} MiB`);
  for (let v = 0; v < VISITS; v++) {
    const k = v % 4;
    await openNote(app, notes[k].id, "已保存");
    const length = () => app.exec(() => document.querySelector('[data-testid="editor-body"]').value.length);
    const before = await length();
    await typeInBody(app, "x");
    await waitFor(async () => (await length()) > before, "the key", 20000);
    // The autosave, so that the next visit opens the note as saved.
    await waitFor(() => app.exec(() => document.querySelector('[data-testid="save-state"]')?.textContent === "已保存"), "the save", 20000);
    if ((v + 1) % 10 === 0) console.log(`visit ${v + 1}: web ${webMiB().toFixed(1)} MiB`);
  }
  await sleep(QUIET * 1000);
  const steps = await app.exec(() => {
    let n = 0;
    while (n < 10000 && document.execCommand("undo")) n++;
    return n;
  });
  console.log(`after ${QUIET} s quiet: web ${webMiB().toFixed(1)} MiB; undo steps the engine holds: ${steps}`);
} finally {
  await app.stop();
}
