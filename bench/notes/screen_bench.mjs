// What a user sees of large note stores, read from the X server and not from
// the page: for stores written by dataset.mjs (every category open), keys
// and clicks go through XTest and xframes.py times every drawing of the main
// window as the server reports it (DAMAGE). Figures:
//
// - autosave hold: a key dirties the open note, and from 500 ms on the
//   caret steps left and right every 16 ms (moving the caret changes no
//   text, so the autosave 900 ms after the key is not put off) until 2.6 s.
//   Each step wants a new frame; the hold of one autosave is the longest
//   time from 0.8 s to 2.6 s in which the window drew nothing, which spans
//   the save, its answer, "已保存" and the list reloads every window does.
//   Measured alone and again while a notepad shows its "打开" list (the
//   pad's page runs in the web process the quick notes share, beside the
//   main window's own).
// - note switch: a click on a sidebar row to the first drawing inside the
//   editor's title, cycling through the rows on screen.
// - first search key: a key into the empty sidebar search to the first
//   drawing inside the note list.
//
// The page takes no part in the timing (WebDriver only sets the scene and
// checks each autosave ended in "已保存" after its window). Each figure is
// the median, p95 and max of its samples; compare sizes of the same run, as
// the machine may be shared. Run by hand (never by ctest), on an X display or
// without one (the end-to-end harness then starts its own Xvfb):
//
//   node bench/notes/screen_bench.mjs [sizes, e.g. 100,10000] [autosaves] [switches]
//
// QP_APP names the executable (default build/tamsel-quirepad); with
// QP_BENCH_TRACE set, each autosave's hold is printed with where it starts
// and when the status line was drawn. Needs python3 and the X libraries
// xframes.py loads (libX11, libXdamage, libXtst).
import { App } from "../../tests/e2e/lib/harness.mjs";
import { caretAtBodyEnd, onScreen, pointerClick, ready, sel, sleep, text, waitFor } from "../../tests/e2e/lib/mainwin.mjs";
import { xdotool } from "../../tests/e2e/lib/desktop.mjs";
import { quickNote } from "../../tests/e2e/lib/surface.mjs";
import { geometry } from "../../tests/e2e/lib/x11.mjs";
import { quantile } from "../editor/lib.mjs";
import { writeStore } from "./dataset.mjs";
import { boxOf, frameClient, inside } from "./frames.mjs";
import { eachSize, printBySize } from "./sizes.mjs";

const SIZES = (process.argv[2] ?? "100,10000").split(",").map(Number);
const AUTOSAVES = Number(process.argv[3] ?? 200);
const SWITCHES = Number(process.argv[4] ?? 200);
const SEARCH_KEYS = 20;
const HOLD_FROM = 800;
const HOLD_UNTIL = 2600;
const STEP_MS = 16;

// ---- figures ----
const summary = (v) =>
  v.length ? { median: quantile(v, 0.5), p95: quantile(v, 0.95), max: Math.max(...v), n: v.length } : null;
const show = (s) => (s ? `${s.median.toFixed(0)} / ${s.p95.toFixed(0)} / ${s.max.toFixed(0)}` : "n/a");
const over = (v, limit) => v.filter((x) => x > limit).length;

// The first drawing after `t` that touches `rect` (window pixels), as ms after `t`.
function firstIn(frames, t, rect) {
  const f = frames.find((f) => f[0] >= t && inside(f, rect));
  return f ? f[0] - t : null;
}
// The longest stretch of [from, until] without a drawing, and where it starts.
function longestHold(frames, from, until) {
  const times = [from, ...frames.map((f) => f[0]).filter((t) => t > from && t < until), until];
  let hold = 0;
  let at = from;
  for (let i = 1; i < times.length; i++) {
    if (times[i] - times[i - 1] > hold) [hold, at] = [times[i] - times[i - 1], times[i - 1]];
  }
  return { hold, at };
}

async function autosaves(app, frames, count) {
  const holds = [];
  const state = await boxOf(app, sel("save-state"));
  const steps = [{ at: 0, key: "x" }];
  for (let at = 500, i = 0; at < HOLD_UNTIL; at += STEP_MS, i++) steps.push({ at, key: i % 2 ? "Right" : "Left" });
  for (let i = 0; i < count; i++) {
    const r = await frames.ask({ cmd: "run", steps, until: HOLD_UNTIL });
    await waitFor(async () => (await text(app, "save-state")) === "已保存", "the autosave", 20000);
    const { hold, at } = longestHold(r.frames, HOLD_FROM, HOLD_UNTIL);
    holds.push(hold);
    if (process.env.QP_BENCH_TRACE) {
      // When the status line changed (保存中, 已保存), against the hold.
      const shown = [...new Set(r.frames.filter((f) => f[0] > HOLD_FROM && inside(f, state)).map((f) => Math.round(f[0])))];
      console.error(`hold ${hold.toFixed(0)} ms from ${at.toFixed(0)} ms; status drawn at ${shown.join(", ")}`);
    }
    await sleep(200);
  }
  return holds;
}

async function run(size) {
  const app = new App();
  const out = { size };
  let frames = null;
  try {
    writeStore(app.dirs.data, size);
    await app.start();
    await ready(app);
    await waitFor(() => app.exec(() => !!document.querySelector('[data-testid="note-row"]')), "the first row", 60000);
    for (const name of await app.exec(() => [...document.querySelectorAll("[data-category]")].map((g) => g.dataset.category))) {
      await app.exec((n) => document.querySelector(`[data-category="${CSS.escape(n)}"] [data-testid="category-header"]`).click(), name);
      await sleep(300);
    }
    await app.exec(() => document.querySelector('[data-testid="note-row"]').click());
    await waitFor(async () => (await text(app, "save-state")) === "已保存", "the note", 10000);
    const env = app.environment();
    const main = await onScreen(env, "main");
    frames = frameClient(env);
    await frames.ask({ cmd: "watch", window: main });
    await sleep(1000);

    // The first key into the empty search, then the search cleared again.
    const list = await boxOf(app, sel("note-list"));
    await pointerClick(app, "main", sel("search"));
    await sleep(500);
    out.search = [];
    for (let i = 0; i < SEARCH_KEYS; i++) {
      const r = await frames.ask({ cmd: "run", steps: [{ at: 0, key: "n" }], until: 700 });
      out.search.push(firstIn(r.frames, r.sent[0], list));
      await frames.ask({ cmd: "run", steps: [{ at: 0, key: "BackSpace" }], until: 700 });
    }

    // Note switches: a click on each row on screen in turn.
    const at = geometry(env, main);
    const rows = await app.exec(() => {
      const list = document.querySelector('[data-testid="note-list"]').getBoundingClientRect();
      const k = window.devicePixelRatio;
      return [...document.querySelectorAll('[data-testid="note-row"]')]
        .map((r) => r.getBoundingClientRect())
        .filter((b) => b.top >= list.top && b.bottom <= list.bottom)
        .slice(0, 6)
        .map((b) => [(b.x + b.width / 2) * k, (b.y + b.height / 2) * k]);
    });
    const title = await boxOf(app, sel("editor-title"));
    out.switch = [];
    for (let i = 0; i < SWITCHES; i++) {
      const [x, y] = rows[(i + 1) % rows.length];
      const move = [Math.round(at.x + x), Math.round(at.y + y)];
      const r = await frames.ask({ cmd: "run", steps: [{ at: 0, move }, { at: 150, button: 1 }], until: 900 });
      out.switch.push(firstIn(r.frames, r.sent[1], title));
    }
    await app.exec(() => document.querySelector('[data-testid="note-row"]').click());
    await waitFor(async () => (await text(app, "save-state")) === "已保存", "the newest note", 10000);

    // Autosaves of the newest note, the caret at the end of its body.
    await caretAtBodyEnd(app);
    await sleep(500);
    out.hold = await autosaves(app, frames, AUTOSAVES);

    // Again while a notepad, away from the main window, shows its list.
    const label = await quickNote(app);
    const pad = await onScreen(env, label);
    await xdotool(app, "windowmove", pad, "1500", "0");
    await app.window(label);
    await app.exec(() => document.querySelector('[data-testid="surface-tab-open"]').click());
    await waitFor(() => app.exec(() => !!document.querySelector('[data-testid="surface-note-row"]')), "the notepad's rows", 20000);
    await app.mainWindow();
    await caretAtBodyEnd(app);
    await sleep(500);
    out.holdWithPad = await autosaves(app, frames, AUTOSAVES);
  } finally {
    frames?.stop();
    await app.stop();
  }
  return out;
}

const results = await eachSize(SIZES, run);

const base = results[0];
const rows = [
  ["autosave hold (ms, median / p95 / max)", (r) => show(summary(r.hold))],
  ["autosaves holding over 50 ms", (r) => `${over(r.hold, 50)} of ${r.hold.length}`],
  ['autosave hold, a notepad showing "打开" (ms)', (r) => show(summary(r.holdWithPad))],
  ["those holding over 50 ms", (r) => `${over(r.holdWithPad, 50)} of ${r.holdWithPad.length}`],
  ["note switch: click → editor (ms)", (r) => show(summary(r.switch.filter((v) => v !== null)))],
  ["note switches over 100 ms", (r) => `${over(r.switch, 100)} of ${r.switch.length}`],
  ["first search key → list (ms)", (r) => show(summary(r.search.filter((v) => v !== null)))],
  [
    `p95 hold against ${base.size} notes`,
    (r) => (summary(r.hold).p95 / summary(base.hold).p95).toFixed(2),
  ],
];
printBySize(results, rows);
