// Quick notes and tiles in the real application: the extra memory of each
// open notepad and tile window (proportional set size of the application
// and its web and network processes: the main window's page has a web
// process of its own, the quick notes and tiles share another),
// and the time from Ctrl+Space to the new pad's first pixels on the screen.
// Run by hand (never by ctest), on an X display or without one (the harness
// then starts its own Xvfb):
//
//   node bench/desktop/windows_bench.mjs [windows per kind] [hand-outs] [notes] [pause (1500)]
//
// pause: milliseconds between a pad's close and the next Ctrl+Space; from
// about 2500 on, each opening comes after the quiet-time collection its
// close was owed.
// QP_APP names the executable (default build/tamsel-quirepad); the screen
// reader is build/bench/first_pixels (QP_FIRST_PIXELS).
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import readline from "node:readline";
import { stats } from "../editor/lib.mjs";
import { writeStore } from "../notes/dataset.mjs";
import { xdotool } from "../../tests/e2e/lib/desktop.mjs";
import { App } from "../../tests/e2e/lib/harness.mjs";
import { onScreen, sleep } from "../../tests/e2e/lib/mainwin.mjs";
import { geometry } from "../../tests/e2e/lib/x11.mjs";

const WINDOWS = Number(process.argv[2] ?? 6);
const HAND_OUTS = Number(process.argv[3] ?? 40);
const NOTES = Number(process.argv[4] ?? 10000);
const PAUSE = Number(process.argv[5] ?? 1500);

function parentOf(pid) {
  // The command name may hold blanks; the fields after it are fixed.
  const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
  return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
}

// Every process below ours except the WebDriver itself, in MiB of PSS.
function appPss() {
  const parents = new Map();
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      parents.set(Number(entry), parentOf(entry));
    } catch {}
  }
  const below = (pid) => {
    for (let p = parents.get(pid); p; p = parents.get(p)) if (p === process.pid) return true;
    return false;
  };
  let kb = 0;
  const kinds = {};
  for (const pid of parents.keys()) {
    if (!below(pid)) continue;
    try {
      const comm = fs.readFileSync(`/proc/${pid}/comm`, "utf8").trim();
      if (!/^(tamsel-quirepad|WebKitWebProces|WebKitNetworkPr)/.test(comm)) continue;
      const pss = Number(/^Pss:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"))?.[1] ?? 0);
      kb += pss;
      kinds[comm] = (kinds[comm] ?? 0) + 1;
    } catch {}
  }
  return { mib: kb / 1024, kinds };
}

async function settledPss() {
  await sleep(5000);
  const samples = [];
  for (let i = 0; i < 5; i++) {
    samples.push(appPss().mib);
    await sleep(200);
  }
  return Math.min(...samples);
}

async function invoke(app, cmd, args) {
  const r = await app.invoke(cmd, args);
  if (!r.ok) throw new Error(`${cmd}: ${JSON.stringify(r.error)}`);
  return r.value;
}
const labels = (app) => invoke(app, "plugin:window|get_all_windows");
async function untilWindows(app, count) {
  for (let i = 0; i < 200; i++) {
    if ((await labels(app)).length >= count) return;
    await sleep(50);
  }
  throw new Error(`never ${count} windows: ${await labels(app)}`);
}

async function started() {
  const app = new App();
  await app.start();
  await app.mainWindow();
  await untilWindows(app, 3);  // main and two standby notepads
  return app;
}

// One application per kind of window, so one kind's garbage collection
// does not show up in the other's figure.
// `windows(i)`: how many windows there are once the i-th is open.
async function perWindow(kind, open, windows) {
  const app = await started();
  try {
    const base = await settledPss();
    for (let i = 0; i < WINDOWS; i++) {
      await open(app, i);
      await untilWindows(app, windows(i));
    }
    const after = await settledPss();
    const added = windows(WINDOWS - 1) - 3;
    const each = (after - base) / added;
    console.log(`${kind}: main and 2 standby ${base.toFixed(1)} MiB, +${added} windows ${after.toFixed(1)} MiB, ${each.toFixed(1)} MiB each`);
    return { base, each };
  } finally {
    await app.stop();
  }
}

// The first notepad leaves one standby window and builds none; from the
// one that empties the pool on, each hand-out is refilled by a new standby
// window, so it is one more window.
// No windows per kind: only the hand-out figures.
if (WINDOWS > 0) {
  const pads = await perWindow("notepads", (app) => invoke(app, "open_notepad_window", {}), (i) => 3 + i);
  await perWindow("tiles", (app, i) => invoke(app, "toggle_tile_window", { noteId: `bench-tile-${i}` }), (i) => 4 + i);
  // A standby window costs what an open notepad does.
  console.log(`main window alone (estimated): ${(pads.base - 2 * pads.each).toFixed(1)} MiB`);
}

// Hand-out latency as the user sees it: the application started plainly
// (no WebDriver) on a store of NOTES notes with a notepad showing its
// "打开" list, Ctrl+Space sent through XTest and the screen read about
// every millisecond until the new pad's first frame of page content
// (first_pixels). Each pad is closed with Alt+F4 before the next round.
const FIRST_PIXELS = process.env.QP_FIRST_PIXELS ?? path.resolve(import.meta.dirname, "../../build/bench/first_pixels");

function pixelWatcher(env) {
  const child = spawn(FIRST_PIXELS, [], { env, stdio: ["pipe", "pipe", "inherit"] });
  const lines = readline.createInterface({ input: child.stdout });
  const waiting = [];
  lines.on("line", (l) => waiting.shift()?.(JSON.parse(l)));
  return {
    press: (keys) => new Promise((resolve) => (waiting.push(resolve), child.stdin.write(`press ${keys}\n`))),
    stop: () => child.kill(),
  };
}

const activeWindow = (app) => xdotool(app, "getactivewindow");
async function untilActiveChanges(app, from) {
  for (let i = 0; i < 200; i++) {
    const now = await activeWindow(app);
    if (now && now !== from) return now;
    await sleep(25);
  }
  throw new Error("the active window never changed");
}

const plain = new App();
writeStore(plain.dirs.data, NOTES);
await plain.startPlain({ screen: "1280x800" });
const watcher = pixelWatcher(plain.environment());
try {
  const main = await onScreen(plain.environment(), "main", 60000);
  await sleep(5000);  // the list loaded and both standby pads built
  // The pad showing its list, at the pointer (pads open there).
  await xdotool(plain, "mousemove", "900", "60");
  await watcher.press("Control_L+space");
  const listPad = await untilActiveChanges(plain, main);
  const at = geometry(plain.environment(), listPad);
  await xdotool(plain, "mousemove", String(at.x + 62), String(at.y + 20), "click", "1");
  await sleep(3000);
  await xdotool(plain, "mousemove", "200", "200");
  const changed = [];
  const content = [];
  for (let i = 0; i < HAND_OUTS; i++) {
    await sleep(PAUSE);  // the pool is refilled
    const before = await activeWindow(plain);
    const r = await watcher.press("Control_L+space");
    if (r.changed !== null) changed.push(r.changed);
    content.push(r.content ?? Infinity);
    const pad = await untilActiveChanges(plain, before);
    await sleep(300);
    await xdotool(plain, "key", "alt+F4");
    await untilActiveChanges(plain, pad);
  }
  const within = content.filter((t) => t <= 50).length;
  console.log(`Ctrl+Space to the pad's first changed pixels: ${stats(changed)}`);
  console.log(`Ctrl+Space to the pad's first frame of content: ${stats(content.filter(Number.isFinite))}, ` +
    `${within} of ${content.length} within 50 ms (${((100 * within) / content.length).toFixed(0)} %), ` +
    `${content.filter((t) => !Number.isFinite(t)).length} never within 2 s`);
  console.log(`each opening (content ms): ${content.map((t) => (Number.isFinite(t) ? t.toFixed(0) : "-")).join(" ")}`);
} finally {
  watcher.stop();
  await plain.stop();
}
