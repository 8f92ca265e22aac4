// One kind of step of a session, repeated as fast as it goes, and what the
// shared web process keeps of it: after every few steps an empty quick note
// is opened and closed (a pad the pool hands out and takes back, which the
// app counts as a close), the app asks the web process for its quiet-time
// full collection, and once that is answered the process's memory not
// backed by a file is read. The kind "idle" does only that, the part every
// other kind shares; the slope of each kind over it is what one such step
// leaves behind.
//
//   node bench/desktop/step_memory_bench.mjs [kind (switch)] [readings (10)] [steps per reading (40)] [notes (10000)] [setup (plain)]
//
// kinds: idle, switch, autosave (a key and its save), xautosave (the same
// with a real key), keys (keys through the driver, a save every ten), xkeys
// (the same with real keys), barekeys (real keys into a text area outside
// the page's code), deadkeys (a real key that edits nothing), forgetful
// (autosave, then the undo history dropped), swsave (a switch, then a key
// and its save in the note switched to), view, pad (a quick note typed into
// and closed), tile (opened and closed), sametile (a tile of the one note).
// QP_APP names the executable. QP_BENCH_VIEW ("edit", "split", "preview")
// shows the note in that view through the run; QP_BENCH_SYNC=off turns the
// split view's scroll sync off; QP_BENCH_AUTOSAVE=off leaves keys unsaved;
// QP_BENCH_BLOCK=input keeps the editor's input events from the page's code.
import { App } from "../../tests/e2e/lib/harness.mjs";
import { xdotool } from "../../tests/e2e/lib/desktop.mjs";
import { collectedInEveryProcess, quickNoteTypedAndClosed } from "./pads.mjs";
import { ready, sel, sleep, waitFor } from "../../tests/e2e/lib/mainwin.mjs";
import { anonymousMiB, appProcesses, commOf, descendants } from "../../tests/e2e/lib/procs.mjs";
import { writeStore } from "../notes/dataset.mjs";

const KIND = process.argv[2] ?? "switch";
const READINGS = Number(process.argv[3] ?? 10);
const PER = Number(process.argv[4] ?? 40);
const NOTES = Number(process.argv[5] ?? 10000);
const SETUP = process.argv[6] ?? "plain";

async function ok(app, cmd, args) {
  const r = await app.invoke(cmd, args);
  if (!r.ok) throw new Error(`${cmd}: ${JSON.stringify(r.error)}`);
  return r.value;
}

// The main window's web process first ("web"), then the one the quick notes
// and tiles share ("web2"): a step leaves its garbage in its page's process.
const webPids = () => descendants(appProcesses()[0]).filter((p) => commOf(p).startsWith("WebKitWebProces"));
const webName = (i) => (i === 0 ? "web" : `web${i + 1}`);

const steps = {
  idle: async () => {},
  switch: async (app, i) => {
    await app.exec((k) => {
      const rows = document.querySelectorAll('[data-testid="note-row"]');
      rows[(k * 13) % Math.min(rows.length, 200)]?.click();
    }, i);
    await sleep(150);
  },
  autosave: async (app, i) => {
    const body = await app.session.find(sel("editor-body"));
    await app.session.sendKeys(body, i % 2 ? "a" : "\b");
    await sleep(1500);
  },
  // As "autosave", with the engine's undo history dropped after each save
  // as a note switch drops it (a frame attached and removed at once): what
  // "autosave" keeps beyond this is not its undo steps.
  forgetful: async (app, i) => {
    await steps.autosave(app, i);
    await app.exec(() => {
      const frame = document.createElement("iframe");
      frame.hidden = true;
      document.body.append(frame);
      frame.remove();
    });
  },
  // Keys as "autosave" types, but one save for every ten of them: what
  // follows the key, not the save.
  keys: async (app, i) => {
    const body = await app.session.find(sel("editor-body"));
    await app.session.sendKeys(body, i % 2 ? "a" : "\b");
    await sleep(i % 10 === 9 ? 1500 : 150);
  },
  // "keys" with real keys through the window system into the focused editor.
  xkeys: async (app, i) => {
    if (i === 0) await app.exec(() => document.querySelector('[data-testid="editor-body"]').focus());
    await xdotool(app, "key", i % 2 ? "a" : "BackSpace");
    await sleep(i % 10 === 9 ? 1500 : 150);
  },
  // "autosave" with a real key through the window system, no driver command
  // on the editor: what the driver's own bookkeeping keeps is not in it.
  xautosave: async (app, i) => {
    if (i === 0) await app.exec(() => document.querySelector('[data-testid="editor-body"]').focus());
    await xdotool(app, "key", i % 2 ? "a" : "BackSpace");
    await sleep(1500);
  },
  // Real keys into a text area of the bench's own, outside the page's code
  // (no render, no save): what the engine keeps of a typed key by itself.
  barekeys: async (app, i) => {
    if (i === 0)
      await app.exec(() => {
        const area = document.createElement("textarea");
        area.style.cssText = "position:fixed;left:0;top:0;width:300px;height:200px;z-index:99999";
        area.value = "lorem ipsum dolor sit amet ".repeat(80);
        document.body.append(area);
        area.focus();
      });
    await xdotool(app, "key", i % 2 ? "a" : "BackSpace");
    await sleep(150);
  },
  // A real key that edits nothing: what the key's way in keeps.
  deadkeys: async (app, i) => {
    if (i === 0) await app.exec(() => document.activeElement?.blur());
    await xdotool(app, "key", "shift");
    await sleep(150);
  },
  // A switch to another note, then a key and its autosave there, as the
  // soak's switches and autosaves come in turn: every save to another note.
  swsave: async (app, i) => {
    await steps.switch(app, i);
    await waitFor(() => app.exec(() => !!document.querySelector('[data-testid="editor-body"]')), "the editor's body");
    await steps.autosave(app, i);
  },
  view: async (app, i) => {
    await app.exec((k) => {
      const want = ["编辑", "分栏", "预览"][k % 3];
      for (const b of document.querySelectorAll('[data-testid="editor"] button')) if (b.textContent.trim() === want) return b.click();
    }, i);
    await sleep(300);
  },
  pad: async (app, i) => quickNoteTypedAndClosed(app, `step ${i}`),
  tile: async (app, i) => tileOf(app, app.noteIds[(i * 7) % app.noteIds.length]),
  // The same note every time: what differs from "tile" follows the note
  // (or its address), not the window.
  sametile: async (app) => tileOf(app, app.noteIds[0]),
};

async function tileOf(app, noteId) {
  await ok(app, "toggle_tile_window", { noteId });
  await sleep(800);
  await app.mainWindow();
  await ok(app, "toggle_tile_window", { noteId });
  await sleep(200);
}

const app = new App();
try {
  app.noteIds = writeStore(app.dirs.data, NOTES).map((e) => e.id);
  await app.start();
  await ready(app);
  await waitFor(() => app.exec(() => !!document.querySelector('[data-testid="note-row"]')), "the first row", 60000);
  app.mainX = await xdotool(app, "getactivewindow");
  // SETUP "categories": every category open, as in the soak; "listpad":
  // that, and a notepad showing its "打开" list kept open through the run.
  if (SETUP !== "plain") {
    for (const name of await app.exec(() => [...document.querySelectorAll("[data-category]")].map((g) => g.dataset.category))) {
      await app.exec((n) => document.querySelector(`[data-category="${CSS.escape(n)}"] [data-testid="category-header"]`).click(), name);
      await sleep(300);
    }
  }
  if (process.env.QP_BENCH_SYNC === "off" || process.env.QP_BENCH_AUTOSAVE === "off") {
    const config = await ok(app, "config_get");
    if (process.env.QP_BENCH_SYNC === "off") config.splitScrollSync = false;
    if (process.env.QP_BENCH_AUTOSAVE === "off") config.noteAutoSave = false;
    await ok(app, "config_save", { config });
  }
  await app.exec(() => document.querySelector('[data-testid="note-row"]').click());
  if (process.env.QP_BENCH_VIEW) {
    await waitFor(() => app.exec(() => !!document.querySelector('[data-testid="editor"] button')), "the editor");
    await app.exec((want) => {
      for (const b of document.querySelectorAll('[data-testid="editor"] button')) if (b.textContent.trim() === want) return b.click();
    }, { edit: "编辑", split: "分栏", preview: "预览" }[process.env.QP_BENCH_VIEW]);
    await sleep(500);
  }
  await waitFor(() => app.exec(() => !!document.querySelector('[data-testid="editor-body"]')), "the editor's body");
  await waitFor(async () => (await ok(app, "plugin:window|get_all_windows")).filter((l) => l.startsWith("notepad-")).length >= 2, "standby notepads", 30000);
  if (SETUP === "listpad") {
    const listPad = await ok(app, "open_notepad_window", { noteId: null, bounds: { x: 900, y: 80, width: 360, height: 420 } });
    await app.window(listPad);
    await waitFor(() => app.exec(() => !!document.querySelector('[data-testid="surface-tab-open"]')), "the pad");
    await app.exec(() => document.querySelector('[data-testid="surface-tab-open"]').click());
    await waitFor(() => app.exec(() => !!document.querySelector('[data-testid="surface-note-row"]')), "the open list", 30000);
    await app.mainWindow();
    await xdotool(app, "windowactivate", app.mainX).catch(() => {});
    await waitFor(async () => (await xdotool(app, "getactivewindow")) === app.mainX, "the main window to have the keyboard");
  }
  // With the input events kept from the page's code, a key changes the
  // text area and nothing else.
  if (process.env.QP_BENCH_BLOCK === "input")
    await app.exec(() => window.addEventListener("input", (e) => e.stopImmediatePropagation(), true));
  const points = [];
  for (let r = 0; r <= READINGS; r++) {
    if (r > 0) for (let k = 0; k < PER; k++) {
      await app.mainWindow();
      await steps[KIND](app, (r - 1) * PER + k);
    }
    const from = app.driverLog.length;
    await app.mainWindow();
    await quickNoteTypedAndClosed(app, "");
    await waitFor(() => collectedInEveryProcess(app.driverLog.slice(from)), "the collection", 20000);
    await sleep(1000);
    const anon = webPids().map((pid) => anonymousMiB(pid));
    points.push([r * PER, anon]);
    console.log(`${KIND} after ${r * PER} steps: ${anon.map((a, i) => `${webName(i)} anon ${a.toFixed(1)}`).join(", ")} MiB`);
  }
  const n = points.length;
  const mx = points.reduce((s, p) => s + p[0], 0) / n;
  const slope = (i) => {
    const my = points.reduce((s, p) => s + p[1][i], 0) / n;
    return points.reduce((s, [x, y]) => s + (x - mx) * (y[i] - my), 0) / points.reduce((s, [x]) => s + (x - mx) ** 2, 0);
  };
  const slopes = points[0][1].map((_, i) => `${webName(i)} ${(slope(i) * 1024).toFixed(1)}`);
  console.log(`${KIND}: ${slopes.join(", ")} KiB per step (least squares over ${n} readings, after ${PER * READINGS} steps)`);
} finally {
  await app.stop();
}
