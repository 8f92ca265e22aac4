// How long the quiet-time collection holds the main window: a store of many
// notes (dataset.mjs), a note open in the main window in the given view,
// then, round after round, an empty quick note opened with Ctrl+Space and
// closed with Alt+F4, which the app counts as a close and answers with a
// collection in each web process once it has been left alone. The main
// page's longest gap between frames from the close until 1.5 s after both
// answers is the round's figure; each round also prints the main window's
// process's answer (what it collected, and whether the engine's caches
// went or why they stayed). With a size in MB the note shown is one of
// that many megabytes of list items instead of one of the store's.
// Run by hand (never by ctest), on an X display or without one (the
// harness then starts its own Xvfb):
//
//   node bench/desktop/collection_hold_bench.mjs [rounds (8)] [view: edit, split, preview (split)] [MB (0)]
//
// QP_APP names the executable (default build/tamsel-quirepad).
import { App } from "../../tests/e2e/lib/harness.mjs";
import { xdotool } from "../../tests/e2e/lib/desktop.mjs";
import { collectedInEveryProcess, quickNoteTypedAndClosed } from "./pads.mjs";
import { ready, sleep, waitFor } from "../../tests/e2e/lib/mainwin.mjs";
import { median } from "../editor/lib.mjs";
import { writeStore } from "../notes/dataset.mjs";

const ROUNDS = Number(process.argv[2] ?? 8);
const VIEW = process.argv[3] ?? "split";
const MB = Number(process.argv[4] ?? 0);

function listNote(mb) {
  const lines = [];
  for (let k = 0; lines.join("\n").length < mb * 1024 * 1024; k++) {
    for (let j = 0; j < 1000; j++, k++) lines.push(`- ${k}: step ${k % 97} done and some more words to fill the line`);
  }
  return lines.join("\n") + "\n";
}

const app = new App();
try {
  writeStore(app.dirs.data, 10000);
  await app.start();
  await ready(app);
  await waitFor(() => app.exec(() => !!document.querySelector('[data-testid="note-row"]')), "the first row", 60000);
  app.mainX = await xdotool(app, "getactivewindow");
  if (MB > 0) {
    const r = await app.invoke("notes_create", { request: { title: "Big", content: listNote(MB), category: "" } });
    if (!r.ok) throw new Error(JSON.stringify(r.error));
    const row = `[data-testid="note-row"][data-note-id="${r.value.id}"]`;
    await waitFor(() => app.exec((s) => !!document.querySelector(s), row), "the big note's row", 60000);
    await app.exec((s) => document.querySelector(s).click(), row);
  } else await app.exec(() => document.querySelector('[data-testid="note-row"]').click());
  await waitFor(() => app.exec(() => !!document.querySelector('[data-testid="editor"] button')), "the editor", 60000);
  await app.exec((want) => {
    for (const b of document.querySelectorAll('[data-testid="editor"] button')) if (b.textContent.trim() === want) return b.click();
  }, { edit: "编辑", split: "分栏", preview: "预览" }[VIEW]);
  await app.exec(() => {
    window.__gaps = [];
    let last = performance.now();
    const frame = (now) => {
      window.__gaps.push(now - last);
      last = now;
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
  // The note's first layout is no part of it.
  await waitFor(async () => (await app.exec(() => window.__gaps.splice(0).every((g) => g < 200))) && (await sleep(2000), true), "the note laid out", 120000);
  const worst = [];
  for (let r = 0; r < ROUNDS; r++) {
    const from = app.driverLog.length;
    await app.mainWindow();
    await app.exec(() => (window.__gaps = []));
    await quickNoteTypedAndClosed(app, "");
    await waitFor(() => collectedInEveryProcess(app.driverLog.slice(from)), "the collection", 30000);
    await sleep(1500);
    const gap = await app.exec(() => Math.round(Math.max(...window.__gaps)));
    const answer = app.driverLog.slice(from).match(/collected after [^\n]*asked through window main[^\n]*/)?.[0];
    worst.push(gap);
    console.log(`round ${r}: longest frame gap ${gap} ms; ${answer}`);
  }
  console.log(`longest gap per round (${VIEW}${MB ? `, ${MB} MB note` : ""}): median ${median(worst)}, max ${Math.max(...worst)} ms`);
} finally {
  await app.stop();
}
