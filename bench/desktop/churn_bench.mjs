// What opening and closing windows leaves in the application's processes:
// quick notes (Ctrl+Space through XTest, a few keys, Alt+F4) or tiles opened
// and closed back to back, on a store of many notes (dataset.mjs), with a
// rest without any step every so many windows. Each window builds and tears
// down one page in the web process every window shares. Readings taken
// while windows come and go swing by a hundred MiB and more with when the
// script engine last collected in full; after a rest the dead pages are
// gone, so the rested readings show what the windows left behind. Prints
// each rested reading of every process's unshared memory and, at the end,
// the growth per hundred windows between the first rest and the last.
// Run by hand (never by ctest), on an X display or without one (the
// harness then starts its own Xvfb):
//
//   node bench/desktop/churn_bench.mjs [notepad|tile (notepad)] [windows (300)] [rest every (100)] [notes (10000)] [rest seconds (45)]
//
// QP_APP names the executable (default build/tamsel-quirepad).
import { App } from "../../tests/e2e/lib/harness.mjs";
import { xdotool } from "../../tests/e2e/lib/desktop.mjs";
import { ready, sleep, waitFor } from "../../tests/e2e/lib/mainwin.mjs";
import { anonymousMiB, appProcesses, commOf, descendants, unsharedMiB } from "../../tests/e2e/lib/procs.mjs";
import { writeStore } from "../notes/dataset.mjs";
import { quickNoteTypedAndClosed } from "./pads.mjs";

const KIND = process.argv[2] ?? "notepad";
const WINDOWS = Number(process.argv[3] ?? 300);
const REST_EVERY = Number(process.argv[4] ?? 100);
const NOTES = Number(process.argv[5] ?? 10000);
const REST_MS = Number(process.argv[6] ?? 45) * 1000;
if (KIND !== "notepad" && KIND !== "tile") throw new Error(`unknown kind ${KIND}: notepad or tile`);

function readings() {
  const app = appProcesses()[0];
  // The main process's part not backed by a file too: another instance of
  // the engine exiting beside this one turns shared pages into its own.
  const row = { main: unsharedMiB(app), "main anon": anonymousMiB(app) };
  // The main window's page has a web process of its own, started first;
  // the quick notes and tiles share the next ("web2").
  let webs = 0;
  for (const pid of descendants(app)) {
    const comm = commOf(pid);
    if (comm.startsWith("WebKitWebProces")) row[++webs === 1 ? "web" : `web${webs}`] = unsharedMiB(pid);
    else if (comm.startsWith("WebKitNetworkPr")) row.network = unsharedMiB(pid);
  }
  return row;
}
const text = (row) =>
  Object.entries(row)
    .filter(([k]) => k !== "windows")
    .map(([k, v]) => `${k} ${v?.toFixed(1) ?? "gone"}`)
    .join(", ");

async function tile(app, noteId) {
  for (const step of ["open", "close"]) {
    await app.mainWindow();
    const r = await app.invoke("toggle_tile_window", { noteId });
    if (!r.ok) throw new Error(`toggle_tile_window (${step}): ${JSON.stringify(r.error)}`);
    if (step === "open") await sleep(800);
  }
}

const app = new App();
try {
  const noteIds = writeStore(app.dirs.data, NOTES).map((e) => e.id);
  await app.start();
  await ready(app);
  await waitFor(() => app.exec(() => !!document.querySelector('[data-testid="note-row"]')), "the first row", 60000);
  app.mainX = await xdotool(app, "getactivewindow");
  await waitFor(async () => (await app.invoke("plugin:window|get_all_windows")).value?.filter((l) => l.startsWith("notepad-")).length >= 2, "standby notepads", 30000);
  await sleep(REST_MS);
  const rested = [{ windows: 0, ...readings() }];
  console.log(`${KIND}s, ${NOTES} notes; rested before any: ${text(rested[0])} MiB`);
  let failed = 0;
  for (let i = 1; i <= WINDOWS; i++) {
    try {
      if (KIND === "notepad") await quickNoteTypedAndClosed(app, `churn ${i}`);
      else await tile(app, noteIds[(i * 7) % noteIds.length]);
    } catch (e) {
      if (++failed <= 3) console.error(`${KIND} ${i}: ${e.message}`);
      await xdotool(app, "windowactivate", app.mainX).catch(() => {});
    }
    if (i % REST_EVERY === 0 || i === WINDOWS) {
      const busy = readings();
      await sleep(REST_MS);
      const row = readings();
      rested.push({ windows: i, ...row });
      console.log(`after ${i}: ${text(busy)} MiB; rested: ${text(row)} MiB`);
    }
  }
  console.log(`${failed} of ${WINDOWS} failed`);
  const [first, last] = [rested[1], rested.at(-1)];
  if (first && last !== first) {
    const per100 = (k) => (((last[k] - first[k]) / (last.windows - first.windows)) * 100).toFixed(1);
    const webs = Object.keys(last).filter((k) => k.startsWith("web"));
    console.log(
      `rested growth from ${first.windows} to ${last.windows} windows: main ${per100("main")} (anon ${per100("main anon")}), ` +
        `${webs.map((k) => `${k} ${per100(k)}`).join(", ")} MiB per 100 windows`,
    );
  }
} finally {
  await app.stop();
}
