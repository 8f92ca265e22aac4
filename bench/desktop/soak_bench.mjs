// A long session in the real application and the memory it leaves behind:
// a store of many notes (dataset.mjs), every category open and a notepad
// showing its "打开" list, then, spread evenly over the run, quick notes
// opened with Ctrl+Space, typed into and closed with Alt+F4, tiles opened
// and closed, notes switched in the main window, autosaves and view-mode
// switches. Every minute it prints the unshared memory (private pages) of
// the application and of each engine process it started, twice: on the
// minute, whatever the session is doing, and once more between steps,
// after the minute's first window close, once the app has been left alone
// for 4 s and the web process has answered the collection the app asks for
// after windows closed. The first reading falls anywhere in a burst of
// work, so it counts the megabytes a command or a window has in hand as
// often as what is kept; the quiet one comes after a key's autosave (0.9 s
// after the key, then the write) has been answered and the app has given
// its free pages back, so it shows what the app keeps. For the web
// process, which swings by a hundred MiB and more with when its script
// heap was last collected in full, the quiet reading is the same point of
// that swing every minute: what stays after a full collection, its floor.
// A minute without such a collection (a window handed back to the pool
// rather than closed) is left out of that figure, not read at another
// point of the swing. The quiet reading also gives the part not backed by
// a file ("anon"): the rest is pages of the program and its libraries,
// which the kernel drops under pressure and reads back, a step of
// megabytes either way that the app does not choose. At the end it prints
// the trend of each after the warm-up, in MiB per hour (least squares over
// the per-minute samples; also over the quiet readings and their anonymous
// part, over the web process's readings right after its collection, and
// over the floor, the lowest reading of each five minutes).
// Run by hand (never by ctest), on an X display or without one (the
// harness then starts its own Xvfb):
//
//   node bench/desktop/soak_bench.mjs [minutes (30)] [notes (10000)] [warm-up minutes (15)] [kinds]
//
// The counts are those of a 30-minute session, scaled to the run's length;
// kinds, e.g. "notepad,tile", keeps only those steps, to tell which of them
// a growth follows. QP_BENCH_CLOSES=none keeps a session of kinds that
// close no window (switch, autosave, view) without the empty quick note its
// quiet readings otherwise open and close: then nothing but the main
// window's own work asks for a collection, and the readings fall anywhere
// in the web process's swing, so its floor is the figure to read.
// QP_APP names the executable (default build/tamsel-quirepad).
import { App } from "../../tests/e2e/lib/harness.mjs";
import { xdotool } from "../../tests/e2e/lib/desktop.mjs";
import { ready, sel, sleep, waitFor } from "../../tests/e2e/lib/mainwin.mjs";
import { anonymousMiB, appProcesses, commOf, descendants, unsharedMiB } from "../../tests/e2e/lib/procs.mjs";
import { writeStore } from "../notes/dataset.mjs";
import { median } from "../editor/lib.mjs";
import { collectedInEveryProcess } from "./pads.mjs";

const MINUTES = Number(process.argv[2] ?? 30);
const NOTES = Number(process.argv[3] ?? 10000);
const WARM_UP = Number(process.argv[4] ?? Math.min(15, MINUTES / 2));
const ALL_30 = { notepad: 50, tile: 25, switch: 500, autosave: 300, view: 150 };
const KINDS = process.argv[5]?.split(",") ?? Object.keys(ALL_30);
const PER_30 = Object.fromEntries(Object.entries(ALL_30).filter(([k]) => KINDS.includes(k)));

async function ok(app, cmd, args) {
  const r = await app.invoke(cmd, args);
  if (!r.ok) throw new Error(`${cmd}: ${JSON.stringify(r.error)}`);
  return r.value;
}
const windowLabels = (app) => ok(app, "plugin:window|get_all_windows");

// ---- memory ----
function processes() {
  const app = appProcesses()[0];
  if (!app) return [];
  const named = [{ pid: app, name: "main" }];
  const counts = {};
  for (const pid of descendants(app)) {
    const comm = commOf(pid);
    const kind = comm.startsWith("WebKitWebProces") ? "web" : comm.startsWith("WebKitNetworkPr") ? "network" : null;
    if (!kind) continue;
    counts[kind] = (counts[kind] ?? 0) + 1;
    named.push({ pid, name: counts[kind] === 1 ? kind : `${kind}${counts[kind]}` });
  }
  return named;
}

function slopePerHour(points) {
  if (points.length < 2) return null;
  const n = points.length;
  const mx = points.reduce((s, p) => s + p[0], 0) / n;
  const my = points.reduce((s, p) => s + p[1], 0) / n;
  let num = 0;
  let den = 0;
  for (const [x, y] of points) {
    num += (x - mx) * (y - my);
    den += (x - mx) ** 2;
  }
  return den ? (num / den) * 60 : null;
}

// ---- the session's steps ----
async function quickNote(app, i, text = `soak ${i}`) {
  await xdotool(app, "key", "ctrl+space");
  // The pad is there once another window of ours has the keyboard.
  await waitFor(async () => {
    const active = await xdotool(app, "getactivewindow");
    return active && active !== app.mainX && active !== app.listPadX;
  }, "the quick note to have the keyboard", 10000);
  if (text) await xdotool(app, "type", "--delay", "15", text);
  await sleep(400);
  await xdotool(app, "key", "alt+F4");
  // Recycled or closed: the active window is no longer a new pad.
  await waitFor(async () => {
    const active = await xdotool(app, "getactivewindow");
    return active === app.mainX || active === app.listPadX || active === "";
  }, "the quick note to go", 15000).catch(() => {});
}

async function tile(app, noteIds, i) {
  const noteId = noteIds[(i * 7) % noteIds.length];
  await app.mainWindow();
  await ok(app, "toggle_tile_window", { noteId });
  await sleep(800);
  await app.mainWindow();
  await ok(app, "toggle_tile_window", { noteId });
}

async function switchNote(app, i) {
  await app.mainWindow();
  await app.exec((k) => {
    const rows = document.querySelectorAll('[data-testid="note-row"]');
    rows[(k * 13) % Math.min(rows.length, 200)]?.click();
  }, i);
}

async function autosave(app, i) {
  await app.mainWindow();
  // The preview has no body to type in: back to editing first.
  await app.exec(() => {
    if (document.querySelector('[data-testid="editor-body"]')) return;
    for (const b of document.querySelectorAll('[data-testid="editor"] button')) if (b.textContent.trim() === "编辑") b.click();
  });
  await waitFor(() => app.exec(() => !!document.querySelector('[data-testid="editor-body"]')), "the editor's body");
  const body = await app.session.find(sel("editor-body"));
  await app.session.sendKeys(body, i % 2 ? "a" : "\b");
}

async function viewSwitch(app, i) {
  await app.mainWindow();
  await app.exec((k) => {
    const labels = ["编辑", "分栏", "预览"];
    const want = labels[k % 3];
    for (const b of document.querySelectorAll('[data-testid="editor"] button')) {
      if (b.textContent.trim() === want) return b.click();
    }
  }, i);
}

// Actions interleaved evenly: each kind's occurrences spread over the run.
function schedule(minutes) {
  const all = [];
  for (const [kind, per30] of Object.entries(PER_30)) {
    const n = Math.max(1, Math.round((per30 * minutes) / 30));
    for (let k = 0; k < n; k++) all.push({ kind, at: (k + 0.5) / n, k });
  }
  return all.sort((a, b) => a.at - b.at);
}

// ---- the run ----
const app = new App();
const samples = [];
const quiet = [];
const QUIET_MS = 4000;
// How long past the quiet the collection's answer may take on a loaded machine.
const COLLECTION_MS = 15000;
try {
  const entries = writeStore(app.dirs.data, NOTES);
  const noteIds = entries.map((e) => e.id);
  await app.start();
  await ready(app);
  await waitFor(() => app.exec(() => !!document.querySelector('[data-testid="note-row"]')), "the first row", 60000);
  app.mainX = await xdotool(app, "getactivewindow");

  // Every category open.
  for (const name of await app.exec(() => [...document.querySelectorAll("[data-category]")].map((g) => g.dataset.category))) {
    await app.exec((n) => document.querySelector(`[data-category="${CSS.escape(n)}"] [data-testid="category-header"]`).click(), name);
    await sleep(300);
  }
  await app.exec(() => document.querySelector('[data-testid="note-row"]').click());

  // A notepad showing its "打开" list, kept open through the run.
  await waitFor(async () => (await windowLabels(app)).filter((l) => l.startsWith("notepad-")).length >= 2, "standby notepads", 30000);
  const listPad = await ok(app, "open_notepad_window", { noteId: null, bounds: { x: 900, y: 80, width: 360, height: 420 } });
  await app.window(listPad);
  await waitFor(() => app.exec(() => !!document.querySelector('[data-testid="surface-tab-open"]')), "the pad");
  await app.exec(() => document.querySelector('[data-testid="surface-tab-open"]').click());
  await waitFor(() => app.exec(() => !!document.querySelector('[data-testid="surface-note-row"]')), "the open list", 30000);
  app.listPadX = await xdotool(app, "getactivewindow");
  await app.mainWindow();
  await xdotool(app, "windowactivate", app.mainX).catch(() => {});

  const steps = schedule(MINUTES);
  const start = Date.now();
  const end = start + MINUTES * 60000;
  let minute = 0;
  const done = { notepad: 0, tile: 0, switch: 0, autosave: 0, view: 0 };
  const failed = {};
  // "main~anon" beside "main": the part of it not backed by a file.
  const read = (m, anon = false) => {
    const row = { minute: m };
    for (const p of processes()) {
      row[p.name] = unsharedMiB(p.pid);
      if (anon) row[`${p.name}~anon`] = anonymousMiB(p.pid);
    }
    return row;
  };
  const text = (row) =>
    Object.entries(row)
      .filter(([k]) => k !== "minute" && k !== "collected" && !k.includes("~"))
      .map(([k, v]) => {
        const anon = row[`${k}~anon`];
        return `${k} ${v === null ? "gone" : v.toFixed(1)}` + (typeof anon === "number" ? ` (anon ${anon.toFixed(1)})` : "");
      })
      .join(", ");
  // The quiet reading is taken between steps, so it holds them back. The
  // web process swings with its collections by a hundred MiB and more, so
  // its readings are comparable from one minute to the next only when each
  // is taken at the same point of that swing: right after the full
  // collection the app asks for once it has been left alone after a window
  // closed. So the quiet reading waits for the minute's first step that
  // closes a window (when the session has any), then for 4 s without steps
  // and for that collection's answer. A window handed back to the pool
  // rather than closed brings no collection: that reading is marked so.
  const closing = ["notepad", "tile"].filter((k) => k in PER_30);
  let wanted = null; // the minute whose quiet reading is still to come
  // A session whose steps close no window would give no reading after the
  // collection: there, an empty quick note is opened and closed at once
  // before the reading, a pad the pool hands out and takes back without
  // building a page, which the app counts as a close like any other.
  const emptyPads = !closing.length && process.env.QP_BENCH_CLOSES !== "none";
  const quietSample = async (m) => {
    const from = app.driverLog.length;
    if (emptyPads) await quickNote(app, m, "").catch((e) => console.error(`empty pad for the collection: ${e.message}`));
    await sleep(QUIET_MS);
    const collected =
      (closing.length || emptyPads) &&
      (await waitFor(() => collectedInEveryProcess(app.driverLog.slice(from)), "the collection", COLLECTION_MS).then(
        () => true,
        () => false,
      ));
    const row = { ...read(m, true), collected };
    quiet.push(row);
    console.log(`minute ${m} quiet${collected ? ", collected" : ""}: ${text(row)} MiB`);
  };
  // Read on the minute whatever the session is doing.
  const sample = () => {
    const row = read(minute);
    samples.push(row);
    console.log(`minute ${minute}: ${text(row)} MiB (done ${JSON.stringify(done)})`);
    wanted = { minute, at: Date.now() };
    minute++;
  };
  // After a step: the quiet reading, if this is the step to take it after.
  // A minute whose steps close no window gives its reading after any step
  // once half of it has gone.
  const quietAfter = async (kind, now = false) => {
    if (!wanted) return;
    if (!now && closing.length && !closing.includes(kind) && Date.now() - wanted.at < 30000) return;
    const m = wanted.minute;
    wanted = null;
    await quietSample(m);
  };
  sample();
  const sampler = setInterval(sample, 60000);
  try {
    for (const step of steps) {
      const due = start + step.at * MINUTES * 60000;
      if (Date.now() < due) await sleep(due - Date.now());
      // A step that is late is still taken; none starts after the end.
      if (Date.now() >= end) break;
      try {
        if (step.kind === "notepad") await quickNote(app, step.k);
        else if (step.kind === "tile") await tile(app, noteIds, step.k);
        else if (step.kind === "switch") await switchNote(app, step.k);
        else if (step.kind === "autosave") await autosave(app, step.k);
        else await viewSwitch(app, step.k);
        done[step.kind]++;
      } catch (e) {
        failed[step.kind] = (failed[step.kind] ?? 0) + 1;
        if (failed[step.kind] <= 3) console.error(`${step.kind} ${step.k}: ${e.message}`);
      }
      await quietAfter(step.kind);
    }
    // The last minute has no steps left to close a window after.
    while (minute <= MINUTES || wanted) {
      if (wanted) await quietAfter(null, true);
      else await sleep(500);
    }
  } finally {
    clearInterval(sampler);
  }
  console.log(`done ${JSON.stringify(done)}, failed ${JSON.stringify(failed)}`);

  // Trends after the warm-up, of the readings on the minute and of the quiet ones.
  const names = [...new Set(samples.flatMap((s) => Object.keys(s)).filter((k) => k !== "minute" && k !== "collected"))];
  const anonOf = (rows, name) => rows.map((s) => ({ minute: s.minute, [name]: s[`${name}~anon`] }));
  const pointsOf = (rows, name) =>
    rows.filter((s) => s.minute >= WARM_UP && typeof s[name] === "number").map((s) => [s.minute, s[name]]);
  const floorOf = (points) => {
    const floors = [];
    for (let m = WARM_UP; m < MINUTES; m += 5) {
      const chunk = points.filter(([x]) => x >= m && x < m + 5);
      if (chunk.length) floors.push(chunk.reduce((a, b) => (b[1] < a[1] ? b : a)));
    }
    return slopePerHour(floors);
  };
  const mib = (v) => (typeof v === "number" ? v.toFixed(1) : "-");
  const atMinute = (rows, name, m) => rows.find((s) => s.minute === m)?.[name];
  for (const name of names) {
    for (const [label, rows] of [
      ["on the minute", samples],
      ["quiet", quiet],
      ["quiet, anon", anonOf(quiet, name)],
      // Only the web process collects: the readings right after it did.
      ...(name.startsWith("web") ? [["after its collection, anon", anonOf(quiet.filter((s) => s.collected), name)]] : []),
    ]) {
      const points = pointsOf(rows, name);
      if (points.length < 2) continue;
      const floorTrend = floorOf(points);
      console.log(
        `${name} (${label}): ${mib(atMinute(rows, name, 0))} at minute 0, ${mib(points[0][1])} at minute ${points[0][0]}, ` +
          `${mib(points.at(-1)[1])} at the end; trend after minute ${WARM_UP} ${slopePerHour(points).toFixed(1)} MiB/h` +
          (floorTrend === null ? "" : `, floor trend ${floorTrend.toFixed(1)} MiB/h`),
      );
    }
  }
  const collected = quiet.filter((s) => s.collected && s.minute >= WARM_UP).length;
  const after = quiet.filter((s) => s.minute >= WARM_UP).length;
  console.log(`quiet readings after minute ${WARM_UP} right after the web process's collection: ${collected} of ${after}`);
  // The collections the app asked of each web process once windows had
  // closed, with the memory given back after each: both hold that
  // process's windows for their length. Each collection asks the main
  // window's process and the one the quick notes share; the main window's
  // own work asks its process alone (no closes).
  const answers = [
    ...app.driverLog.matchAll(
      /web process: collected after (\d+ closed windows|the work in its own window) in ([\d.]+) ms, then gave ([-\d.]+) MiB back in ([\d.]+) ms(?:, asked through window (\S+))?[^\n]*/g,
    ),
  ];
  for (const [who, asked] of [
    ["the main window's", answers.filter((m) => (m[5] ?? "main") === "main")],
    ["the quick notes'", answers.filter((m) => m[5] && m[5] !== "main")],
  ]) {
    if (!asked.length) continue;
    const col = (i) => asked.map((m) => Number(m[i]));
    const closes = asked.map((m) => parseInt(m[1], 10) || 0).reduce((a, b) => a + b, 0);
    const own = asked.filter((m) => m[1].startsWith("the work")).length;
    console.log(
      `web collections asked of ${who} process: ${asked.length} after ${closes} closes (${own} for its own work); ` +
        `collection median ${median(col(2)).toFixed(1)} / max ${Math.max(...col(2)).toFixed(1)} ms, ` +
        `then given back median ${median(col(3)).toFixed(1)} MiB in median ${median(col(4)).toFixed(1)} / max ${Math.max(...col(4)).toFixed(1)} ms` +
        `; ${asked.filter((m) => m[0].includes("let go of the engine's caches")).length} of them letting go of the engine's caches`,
    );
  }
} finally {
  await app.stop();
}
