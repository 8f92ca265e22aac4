// A 2 MB note pasted through the X clipboard into a new note in the split
// view, as a user does it, once as a single long list (one top-level block:
// lazy continuation lines and a formula or two per item, no blank line) and
// once as many short blocks. For each: when the paste is saved whole, how
// soon after that the preview shows its first screen, how long a key typed
// in the 30 s after the paste lands takes to show against the bare text area
// of the same text typed the same way, the web process at its largest and
// whether the engine ended it. The engine's own insertion of the pasted text
// is timed too, in the note and in an empty bare text area.
// Run by hand (never by ctest), on an X display or without one:
//
//   node bench/editor/big_paste_bench.mjs [megabytes]
//
// QP_BENCH_ONLY=one or =many runs one of the two notes; QP_BENCH_NO_SYNC=1
// turns the split view's scroll sync off first; QP_BENCH_AUTOSAVE=1 makes
// every fifth pause between keys long enough for the autosave to run in it
// (the note and the bare text area are typed with the same pauses).
// QP_APP names the executable (default build/tamsel-quirepad).
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { xdotool } from "../../tests/e2e/lib/desktop.mjs";
import { App } from "../../tests/e2e/lib/harness.mjs";
import { noteText, ready, reloadWithConfig, sel, sleep, waitFor } from "../../tests/e2e/lib/mainwin.mjs";
import { webProcesses } from "../../tests/e2e/lib/procs.mjs";
import { bareTextArea, bigNote, quantile, stats, webProcessMemory } from "./lib.mjs";

const MEGABYTES = Number(process.argv[2] ?? 2);
const WATCH_MS = 30000;
const KEY_EVERY_MS = 700;
// Longer than the autosave's wait after the last key, with time for the save.
const AUTOSAVE_PAUSE_MS = 2000;
const pauseAfter = (i) => (process.env.QP_BENCH_AUTOSAVE && i % 5 === 4 ? AUTOSAVE_PAUSE_MS : KEY_EVERY_MS);

function oneBlock(bytes) {
  const lines = ["- start of the log"];
  let size = 0;
  for (let k = 0; size < bytes; k++) {
    const item = [
      `- ${k}: step $x_{${k}} = ${k % 97}$ done`,
      `continued without indent, $\\alpha_${k % 10}$ and more text`,
    ].join("\n");
    lines.push(item);
    size += Buffer.byteLength(item) + 1;
  }
  return lines.join("\n") + "\n";
}

// In the page: the wall-clock time each typed character is painted, and
// when the preview first shows an element on screen.
function instrument(field) {
  const target = document.querySelector(field);
  window.__painted = [];
  window.__saves = 0;
  window.__pastedAt = null;
  window.__firstScreen = null;
  // Hooked once per field: the editor's text area stays from note to note.
  if (!target.__benchHooked) {
    target.__benchHooked = true;
    target.addEventListener("input", (e) => {
      if (e.inputType === "insertFromPaste") window.__pastedAt ??= Date.now();
      if (e.inputType !== "insertText") return;
      requestAnimationFrame(() => setTimeout(() => window.__painted.push(Date.now()), 0));
    });
  }
  const state = document.querySelector('[data-testid="meta-line"]');
  if (state && !state.__benchHooked) {
    state.__benchHooked = true;
    let was = null;
    new MutationObserver(() => {
      const now = document.querySelector('[data-testid="save-state"]')?.textContent;
      if (now === "已保存" && was !== now) window.__saves++;
      was = now;
    }).observe(state, { subtree: true, childList: true, characterData: true });
  }
  const box = document.querySelector('[data-testid="preview"]');
  if (!box || box.__benchHooked) return;
  box.__benchHooked = true;
  const check = () => {
    if (window.__firstScreen !== null) return;
    const view = box.getBoundingClientRect();
    const root = box.querySelector("[data-markdown-preview]");
    const first = root?.querySelector("li, h1, p");
    if (!first || !/start of the log/.test(first.textContent)) return;
    const r = first.getBoundingClientRect();
    if (r.bottom > view.top && r.top < view.bottom) window.__firstScreen = Date.now();
  };
  new MutationObserver(() => requestAnimationFrame(check)).observe(box, { subtree: true, childList: true });
}

// Keys through XTest at a steady pace, from one long-lived sender; the
// wall-clock time each reached the X server.
function keySender(app) {
  const child = spawn("python3", [path.join(import.meta.dirname, "xtest_keys.py")], {
    env: app.environment(),
    stdio: ["pipe", "pipe", "inherit"],
  });
  const times = [];
  let waiting = null;
  let buffer = "";
  child.stdout.on("data", (d) => {
    buffer += d;
    for (let nl = buffer.indexOf("\n"); nl >= 0; nl = buffer.indexOf("\n")) {
      times.push(Number(buffer.slice(0, nl)));
      buffer = buffer.slice(nl + 1);
      waiting?.();
    }
  });
  return {
    press(key) {
      const n = times.length;
      child.stdin.write(key + "\n");
      return new Promise((resolve) => {
        waiting = () => times.length > n && resolve(times[n]);
      });
    },
    stop: () => child.kill(),
  };
}

async function typeFor(keys, ms) {
  const sent = [];
  const end = Date.now() + ms;
  for (let i = 0; Date.now() < end; i++) {
    sent.push(await keys.press("abcdefghij"[i % 10]));
    await sleep(Math.max(0, sent.at(-1) + pauseAfter(i) - Date.now()));
  }
  return sent;
}

// The bare text area typed for 10 s as the note is: each key's time to paint.
async function typeBare(app, keys) {
  await app.exec(instrument, sel("bare"));
  await sleep(1500);
  const sent = await typeFor(keys, 10000);
  await sleep(1000);
  const painted = await app.exec(() => window.__painted);
  return painted.slice(0, sent.length).map((t, i) => t - sent[i]);
}

const ratios = (a, b) => {
  const of = (q) => (quantile(a, q) / quantile(b, q)).toFixed(2);
  return `median ${of(0.5)}×, p95 ${of(0.95)}×`;
};

function clipboardOwner(app, content) {
  const child = spawn("xclip", ["-selection", "clipboard", "-i", "-quiet"], {
    env: app.environment(),
    stdio: ["pipe", "ignore", "ignore"],
  });
  child.stdin.end(content);
  return child;
}

// Waits for the paste to land in the field (its input event) and answers the
// wall-clock time it did.
async function landed(app) {
  return waitFor(() => app.exec(() => window.__pastedAt), "the paste to land", 180000);
}

// Waits until the page has painted frames without a long gap for a while.
async function quiet(app) {
  await app.exec(() => {
    window.__calmSince = performance.now();
    let last = performance.now();
    const frame = (now) => {
      if (now - last > 100) window.__calmSince = now;
      last = now;
      if (!window.__calmDone) requestAnimationFrame(frame);
    };
    window.__calmDone = false;
    requestAnimationFrame(frame);
  });
  await waitFor(() => app.exec(() => performance.now() - window.__calmSince > 3000), "a quiet page", 180000);
  await app.exec(() => (window.__calmDone = true));
}

async function run(app, keys, name, content) {
  console.log(`${name}: ${(Buffer.byteLength(content) / 1024 / 1024).toFixed(2)} MB, ${content.split("\n").length} lines`);
  await xdotool(app, "key", "ctrl+n");
  await waitFor(() => app.exec((s) => document.activeElement === document.querySelector(s), sel("editor-body")), "the new note");
  const id = await app.exec(() => document.querySelector('[data-testid="note-row"][data-selected]')?.getAttribute("data-note-id"));
  await app.exec(instrument, sel("editor-body"));
  const owner = clipboardOwner(app, content);
  await sleep(500);
  const before = new Set(webProcesses());
  let peak = 0;
  const sampler = setInterval(() => (peak = Math.max(peak, webProcessMemory().rss)), 250);
  const pressed = Date.now();
  await xdotool(app, "key", "ctrl+v");
  let saved = null;
  const watchSave = (async () => {
    while (Date.now() - pressed < 180000) {
      const t = noteText(app, id);
      if (t !== null && t.length >= content.length) return (saved = Date.now());
      await sleep(50);
    }
  })();
  const pasted = await landed(app);
  const sent = await typeFor(keys, WATCH_MS);
  await watchSave;
  await sleep(2000);
  clearInterval(sampler);
  const after = new Set(webProcesses());
  const ended = [...before].filter((p) => !after.has(p));
  const { painted, firstScreen, saves } = await app.exec(() => ({
    painted: window.__painted,
    firstScreen: window.__firstScreen,
    saves: window.__saves,
  }));
  const latencies = painted.slice(0, sent.length).map((t, i) => t - sent[i]);
  console.log(`  Ctrl+V to the text in the field: ${pasted - pressed} ms`);
  console.log(`  saved whole: ${saved === null ? "not within 180 s" : `${saved - pressed} ms after Ctrl+V`}`);
  console.log(`  preview's first screen: ${firstScreen === null ? "never" : `${firstScreen - (saved ?? pressed)} ms after the save`}`);
  console.log(`  keys painted: ${painted.length} of ${sent.length} sent`);
  console.log(`  key sent to painted, 30 s from the paste: ${stats(latencies)}`);
  console.log(`  saves finished while typing (the save of the paste among them): ${saves}`);
  console.log(`  web process at its largest: ${peak} MiB resident; ended: ${ended.length === 0 ? "none" : ended.join(", ")}`);

  // The floor: the same text in a bare text area, typed the same way once
  // the page is quiet, and the same paste into an empty bare text area.
  await quiet(app);
  const width = await app.exec((s) => document.querySelector(s).clientWidth, sel("editor-body"));
  await app.exec(bareTextArea, width, true);
  const floor = await typeBare(app, keys);
  console.log(`  bare text area ${width} px wide, same text: ${stats(floor)}`);
  console.log(`  note against the bare text area: ${ratios(latencies, floor)}`);
  await app.exec(() => {
    const field = document.querySelector('[data-testid="bare"]');
    field.value = "";
    field.focus();
  });
  await app.exec(instrument, sel("bare"));
  const bareStart = Date.now();
  await xdotool(app, "key", "ctrl+v");
  console.log(`  the same paste into an empty bare text area: ${(await landed(app)) - bareStart} ms`);
  // The engine keeps a pasted text in a form that costs it far more per key
  // than the same text written into the field: this floor is typed after the
  // same paste, as the note is.
  await quiet(app);
  const pastedFloor = await typeBare(app, keys);
  console.log(`  bare text area typed after the same paste: ${stats(pastedFloor)}`);
  console.log(`  note against it: ${ratios(latencies, pastedFloor)}`);
  await app.exec(() => document.querySelector('[data-testid="bare"]').remove());
  owner.kill();
}

const app = new App();
try {
  await app.start();
  await ready(app);
  if (process.env.QP_BENCH_NO_SYNC) await reloadWithConfig(app, { splitScrollSync: false });
  await app.exec(() => [...document.querySelectorAll('[role="radio"]')].find((b) => b.textContent === "分栏").click());
  await sleep(500);
  const bytes = MEGABYTES * 1024 * 1024;
  const keys = keySender(app);
  try {
    const only = process.env.QP_BENCH_ONLY;
    if (only !== "many") await run(app, keys, "one block (a long list)", oneBlock(bytes));
    if (only !== "one") await run(app, keys, "many blocks (the typing benchmark's note)", "# start of the log\n\n" + bigNote(bytes));
  } finally {
    keys.stop();
  }
} finally {
  await app.stop();
}
