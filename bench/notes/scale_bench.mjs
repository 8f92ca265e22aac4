// Large note stores in the real application: for stores of 100, 1 000,
// 5 000 and 10 000 notes written on disk in the store's own format (see
// dataset.mjs), the time from the start to the first row, opening each
// category, a sidebar search key and clearing the search, the notepad's
// "打开" list, how long an autosave freezes the main window and a notepad
// (longest gap between two frames, and the longest answer of a trivial
// command, which waits for the native main thread), a key typed right after
// an autosave, and the memory of the web process across 20 autosaves.
// The page's own frame gaps miss what holds the window outside the page
// and sample three autosaves only: screen_bench.mjs times what the X server
// shows, over hundreds of autosaves.
// Run by hand (never by ctest), on an X display or without one (the
// end-to-end harness then starts its own Xvfb):
//
//   node bench/notes/scale_bench.mjs [sizes, e.g. 100,1000,5000,10000]
//
// QP_APP names the executable (default build/tamsel-quirepad).
import fs from "node:fs";
import { App } from "../../tests/e2e/lib/harness.mjs";
import { appProcesses, webProcessMemory } from "../../tests/e2e/lib/procs.mjs";
import { ready, sel, sleep, text, waitFor } from "../../tests/e2e/lib/mainwin.mjs";
import { median } from "../editor/lib.mjs";
import { writeStore } from "./dataset.mjs";
import { eachSize, printBySize } from "./sizes.mjs";

const SIZES = (process.argv[2] ?? "100,1000,5000,10000").split(",").map(Number);
const AUTOSAVES = 20;

// ---- processes ----
const webProcessMiB = () => webProcessMemory().rss;
// Milliseconds since the application's process started (10 ms steps).
function sinceAppStart() {
  const [pid] = appProcesses();
  if (!pid) return null;
  const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
  const started = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[19]) * 10;
  const uptime = Number(fs.readFileSync("/proc/uptime", "utf8").split(" ")[0]) * 1000;
  return uptime - started;
}

// ---- in the page ----
// Frames and a trivial command answered on the main thread, sampled while
// an autosave and its reloads run.
function startMonitor() {
  window.__mon = { gaps: [], probes: [], on: true };
  let last = performance.now();
  const frame = (t) => {
    if (!window.__mon.on) return;
    window.__mon.gaps.push(t - last);
    last = t;
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  const probe = async () => {
    while (window.__mon.on) {
      const t = performance.now();
      await window.__QUIREPAD__.invoke("app_name", {});
      window.__mon.probes.push(performance.now() - t);
      await new Promise((r) => setTimeout(r, 15));
    }
  };
  probe();
}
function stopMonitor() {
  window.__mon.on = false;
  const max = (v) => (v.length ? Math.max(...v) : 0);
  return { gap: max(window.__mon.gaps), probe: max(window.__mon.probes) };
}
// Key down on `css` → the next frame painted after its input.
function watchKeys(css) {
  const field = document.querySelector(css);
  window.__keys = [];
  if (field.__watched) return;
  field.__watched = true;
  field.addEventListener("keydown", () => window.__keys.push({ down: performance.now(), shown: null }), true);
  field.addEventListener("input", () => {
    const k = window.__keys.at(-1);
    if (k) requestAnimationFrame(() => setTimeout(() => (k.shown = performance.now() - k.down), 0));
  });
}
const afterFrame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));

async function inPage(app, fn, ...args) {
  const r = await app.execAsync(fn, ...args);
  if ("thrown" in r) throw new Error(String(r.thrown));
  return r.value;
}

// ---- figures ----
const round = (v) => Math.round(v);
const range = (v) => (v.length ? `${round(Math.min(...v))}–${round(Math.max(...v))}` : "n/a");

async function autosave(app, key) {
  await app.mainWindow();
  await app.exec(startMonitor);
  await app.session.sendKeys(await app.session.find(sel("editor-body")), key);
  await waitFor(async () => (await text(app, "save-state")) === "未保存", "dirty", 5000);
  await waitFor(async () => (await text(app, "save-state")) === "已保存", "the autosave", 20000);
  await sleep(1200); // the reloads of every window
  return app.exec(stopMonitor);
}

async function run(size) {
  const app = new App();
  const out = { size };
  try {
    writeStore(app.dirs.data, size);
    await app.start();
    await app.mainWindow();
    await waitFor(() => app.exec(() => !!document.querySelector('[data-testid="note-row"]')), "the first row", 60000);
    out.start = sinceAppStart();
    await ready(app);
    await sleep(1500);

    // Open every category, one click each.
    out.openCategory = [];
    for (const name of await app.exec(() => [...document.querySelectorAll("[data-category]")].map((g) => g.dataset.category))) {
      out.openCategory.push(
        await inPage(
          app,
          async (name, frame) => {
            const t = performance.now();
            document.querySelector(`[data-category="${CSS.escape(name)}"] [data-testid="category-header"]`).click();
            await new Function(`return (${frame})()`)();
            return performance.now() - t;
          },
          name,
          afterFrame.toString(),
        ),
      );
      await sleep(300);
    }
    await sleep(1000);
    out.memAllOpen = webProcessMiB();

    // The sidebar search: six keys, then the clear button.
    await app.exec(watchKeys, sel("search"));
    const search = await app.session.find(sel("search"));
    for (const k of "note 1") {
      await app.session.sendKeys(search, k);
      await sleep(400);
    }
    const keys = await app.exec(() => window.__keys.map((k) => k.shown));
    out.searchKeys = keys;
    out.searchClear = await inPage(
      app,
      async (frame) => {
        const t = performance.now();
        document.querySelector('[title="清空搜索"]').click();
        await new Function(`return (${frame})()`)();
        return performance.now() - t;
      },
      afterFrame.toString(),
    );
    await sleep(500);

    // Autosaves of the newest note, every category open.
    await app.exec(() => document.querySelector('[data-testid="note-row"]').click());
    await waitFor(async () => (await text(app, "save-state")) === "已保存", "the note", 10000);
    out.freeze = [];
    out.probe = [];
    for (let i = 0; i < 3; i++) {
      const f = await autosave(app, "x");
      out.freeze.push(f.gap);
      out.probe.push(f.probe);
    }
    out.memAfter3 = webProcessMiB();

    // A key typed the moment an autosave has answered.
    await app.exec(watchKeys, sel("editor-body"));
    const body = await app.session.find(sel("editor-body"));
    for (let i = 0; i < 5; i++) {
      await app.session.sendKeys(body, "y");
      await waitFor(async () => (await text(app, "save-state")) === "保存中", "the save to start", 5000).catch(() => {});
      await waitFor(async () => (await text(app, "save-state")) === "已保存", "the save", 20000);
      await app.session.sendKeys(body, "z");
      await sleep(1500);
      await waitFor(async () => (await text(app, "save-state")) === "已保存", "the second save", 20000);
    }
    out.keyAfterSave = (await app.exec(() => window.__keys.map((k) => k.shown))).filter((_, i) => i % 2 === 1);

    // The notepad and its "打开" list.
    await waitFor(
      async () => (await app.invoke("plugin:window|get_all_windows")).value.filter((l) => l.startsWith("notepad-")).length >= 2,
      "standby notepads",
      30000,
    );
    const label = (await app.invoke("open_notepad_window", { noteId: null, bounds: null })).value;
    await app.window(label);
    await sleep(1000);
    out.openList = await inPage(
      app,
      async (frame) => {
        const t = performance.now();
        document.querySelector('[data-testid="surface-tab-open"]').click();
        await new Promise((resolve) => {
          const done = () => document.querySelector('[data-testid="surface-note-row"]');
          if (done()) return resolve();
          const o = new MutationObserver(() => done() && (o.disconnect(), resolve()));
          o.observe(document.body, { subtree: true, childList: true });
        });
        await new Function(`return (${frame})()`)();
        return performance.now() - t;
      },
      afterFrame.toString(),
    );
    await sleep(1000);
    out.memNotepad = webProcessMiB();

    // Autosaves while the notepad shows its list: both windows watched.
    out.freezeWithPad = [];
    for (let i = 0; i < 3; i++) {
      await app.window(label);
      await app.exec(startMonitor);
      const main = await autosave(app, "w");
      await app.window(label);
      const pad = await app.exec(stopMonitor);
      out.freezeWithPad.push(Math.max(main.gap, pad.gap));
      out.probe.push(main.probe, pad.probe);
    }

    // Memory across 20 autosaves in all.
    out.memSeries = [];
    for (let i = 6; i < AUTOSAVES; i++) {
      await autosave(app, "v");
      out.memSeries.push(webProcessMiB());
    }
    out.memAfter20 = webProcessMiB();
  } finally {
    await app.stop();
  }
  return out;
}

const results = await eachSize(SIZES, run);

const rows = [
  ["start → first row (ms)", (r) => round(r.start)],
  ["opening one category (ms)", (r) => range(r.openCategory)],
  ["sidebar search key → list (ms, max of 6 / sum)", (r) => `${round(Math.max(...r.searchKeys))} / ${round(r.searchKeys.reduce((a, b) => a + b, 0))}`],
  ["clearing the search (ms)", (r) => round(r.searchClear)],
  ["autosave: longest frame gap, all open (ms)", (r) => range(r.freeze)],
  ["autosave with the notepad list: longest gap of both windows (ms)", (r) => range(r.freezeWithPad)],
  ["autosave: longest main-thread command answer (ms)", (r) => round(Math.max(...r.probe))],
  ["key right after an autosave → shown (ms, median / max)", (r) => `${round(median(r.keyAfterSave))} / ${round(Math.max(...r.keyAfterSave))}`],
  ['notepad "打开" → rows (ms)', (r) => round(r.openList)],
  ["web process: all open → 3 autosaves → notepad list → 20 autosaves (MiB)", (r) => `${r.memAllOpen} → ${r.memAfter3} → ${r.memNotepad} → ${r.memAfter20}`],
  ["web process over autosaves 7–20 (MiB, min–max)", (r) => range(r.memSeries)],
];
printBySize(results, rows);
