// Quick notes and tiles in the real application: the extra memory of each
// open notepad and tile window (proportional set size of the application
// and its web and network processes, all windows sharing one web process),
// and the time from "open_notepad_window" to the window being mapped on the
// X server when a standby notepad serves it. Run by hand (never by ctest),
// on an X display or without one (the harness then starts its own Xvfb):
//
//   node bench/desktop/windows_bench.mjs [windows per kind] [hand-outs]
//
// QP_APP names the executable (default build/tamsel-quirepad).
import fs from "node:fs";
import { App } from "../../tests/e2e/lib/harness.mjs";
import { watchClientList } from "../../tests/e2e/lib/x11.mjs";

const WINDOWS = Number(process.argv[2] ?? 6);
const HAND_OUTS = Number(process.argv[3] ?? 15);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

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
async function perWindow(kind, open) {
  const app = await started();
  try {
    const base = await settledPss();
    for (let i = 0; i < WINDOWS; i++) {
      await open(app, i);
      await untilWindows(app, 3 + i + 1);
    }
    const after = await settledPss();
    const each = (after - base) / WINDOWS;
    console.log(`${kind}: main and 2 standby ${base.toFixed(1)} MiB, +${WINDOWS} ${after.toFixed(1)} MiB, ${each.toFixed(1)} MiB each`);
    return { base, each };
  } finally {
    await app.stop();
  }
}

// Each hand-out is refilled by a new standby window, so every open notepad
// is one more window.
const pads = await perWindow("notepads", (app) => invoke(app, "open_notepad_window", {}));
await perWindow("tiles", (app, i) => invoke(app, "toggle_tile_window", { noteId: `bench-tile-${i}` }));
// A standby window costs what an open notepad does.
console.log(`main window alone (estimated): ${(pads.base - 2 * pads.each).toFixed(1)} MiB`);

// Hand-out latency: the page notes the time of its call; the window joins
// the window manager's client list as it is mapped. The pad is recycled
// (and, the pool being full again, closed) before the next round.
const app = await started();
const spy = watchClientList(app.env);
try {
  const times = [];
  for (let i = 0; i < HAND_OUTS; i++) {
    await sleep(1500);  // the pool is refilled
    const label = (
      await app.execAsync(() => {
        window.__t0 = Date.now();
        return window.__QUIREPAD__.invoke("open_notepad_window", {});
      })
    ).value;
    const t0 = await app.exec("return window.__t0");
    let added = [];
    for (let k = 0; k < 100 && added.length === 0; k++) {
      added = spy.added(t0);
      if (added.length === 0) await sleep(20);
    }
    for (const a of added) spy.forget(a.id);
    if (added.length) times.push(added[0].time - t0);
    await invoke(app, "recycle_notepad_window", { label });
  }
  times.sort((a, b) => a - b);
  const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
  console.log(
    `open_notepad_window to mapped (${times.length} hand-outs): median ${at(0.5)} ms, p90 ${at(0.9)} ms, max ${times.at(-1)} ms`,
  );
} finally {
  spy.stop();
  await app.stop();
}
