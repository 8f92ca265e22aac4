// Big notes in the real main window: a note that is one long list stays
// usable in the split view, and a web process the engine loses comes back
// showing what the windows showed. Keys go through the X server (xdotool).
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { xdotool } from "./lib/desktop.mjs";
import { withApp } from "./lib/harness.mjs";
import { appProcesses, webProcesses } from "./lib/procs.mjs";
import { createNote, keyboardIn, noteText, onScreen, openNote, ready, sel, sleep, text, value, waitFor } from "./lib/mainwin.mjs";
import { windowsWithRole } from "./lib/x11.mjs";

// About 2 MB of one top-level block: list items with lazy continuation
// lines and formulas, no blank line anywhere.
function oneListNote() {
  const lines = ["- start of the log $a$"];
  for (let k = 0; lines.length < 2 * 18000; k++) {
    lines.push(`- ${k}: step $x_{${k}} = ${k % 97}$ done and some more words to fill the line`);
    lines.push(`continued without indent, $\\alpha_${k % 10}$ and more text of item ${k}`);
  }
  return lines.join("\n") + "\n";
}

async function ok(app, cmd, args) {
  const r = await app.invoke(cmd, args);
  assert.ok(r.ok, `${cmd}: ${JSON.stringify(r.error)}`);
  return r.value;
}

async function splitView(app) {
  await app.exec(() => [...document.querySelectorAll('[role="radio"]')].find((b) => b.textContent === "分栏").click());
  await waitFor(() => app.exec((s) => !!document.querySelector(s), sel("preview")), "the split view");
}

async function open(app, id, timeout) {
  const row = `[data-testid="note-row"][data-note-id="${id}"]`;
  await waitFor(() => app.exec((s) => !!document.querySelector(s), row), `the row of ${id}`, timeout);
  await app.exec((s) => document.querySelector(s).click(), row);
  await waitFor(() => app.exec((s) => document.querySelector(s)?.hasAttribute("data-selected"), row), `${id} to open`, timeout);
}

// The preview's first rendered item, when it lies within the preview's visible part.
function firstItemOnScreen() {
  const box = document.querySelector('[data-testid="preview"]');
  const item = box?.querySelector("[data-markdown-preview] li");
  if (!item) return null;
  const view = box.getBoundingClientRect();
  const r = item.getBoundingClientRect();
  return r.bottom > view.top && r.top < view.bottom ? item.textContent : null;
}

test(
  "a note of one 2 MB list opens in the split view, shows its first screen and takes keys at its start",
  withApp(async (app) => {
    await ready(app);
    const content = oneListNote();
    const note = await createNote(app, "Log", content);
    await open(app, note.id, 60000);
    await splitView(app);
    const first = await waitFor(() => app.exec(firstItemOnScreen), "the preview's first screen", 90000);
    assert.match(first, /start of the log/);
    assert.ok(await app.exec(() => document.querySelectorAll(".katex").length > 0), "formulas typeset on screen");
    // Only what is near the view is in the page: far fewer formulas than the note holds.
    const typeset = await app.exec(() => document.querySelectorAll('[data-testid="preview"] .katex').length);
    assert.ok(typeset < 5000, `${typeset} formulas in the page`);

    await app.exec((s) => document.querySelector(s).focus(), sel("editor-body"));
    await xdotool(app, "key", "ctrl+Home");
    await xdotool(app, "type", "--delay", "60", "--", "- typed");
    await xdotool(app, "key", "Return");
    const typed = "- typed\n- start of the log";
    await waitFor(async () => (await value(app, "editor-body"))?.startsWith(typed), "the keys in the body", 60000);
    await waitFor(async () => (await app.exec(firstItemOnScreen)) === "typed", "the keys in the preview", 60000);
    await waitFor(() => noteText(app, note.id)?.startsWith(typed), "the keys on disk", 60000);
    assert.equal(noteText(app, note.id).length, content.length + "- typed\n".length);
  }),
);

// 900 numbered steps, all written "1.", and after every tenth a detail line
// indented less than the step's text: it ends the list, so numbering starts
// again after each detail. Long enough that the preview cuts the list.
function stepsNote() {
  const lines = [];
  for (let k = 0; k < 900; k++) {
    lines.push(`1. Step ${k} of the procedure, with words enough to fill the line`);
    if (k % 10 === 9) lines.push(`  - detail after step ${k}`);
  }
  return lines.join("\n") + "\n";
}

// The steps shown within the preview's visible part, each with the number
// its list gives it, and whether the preview is scrolled to its end.
function stepsOnScreen() {
  const root = document.querySelector('[data-testid="preview"] [data-markdown-preview]');
  if (!root) return null;
  let scroller = root.parentElement;
  while (scroller && !/(auto|scroll)/.test(getComputedStyle(scroller).overflowY)) scroller = scroller.parentElement;
  const view = scroller.getBoundingClientRect();
  const steps = [];
  for (const ol of root.querySelectorAll("ol")) {
    const start = ol.hasAttribute("start") ? Number(ol.getAttribute("start")) : 1;
    [...ol.children].forEach((li, k) => {
      const r = li.getBoundingClientRect();
      const step = /^Step (\d+) /.exec(li.textContent);
      if (step && r.bottom > view.top && r.top < view.bottom) steps.push([Number(step[1]), start + k]);
    });
  }
  const cut = root.querySelectorAll(".markdown-piece[data-continues]").length;
  return { steps, cut, end: scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 2, top: scroller.scrollTop };
}

test(
  "a long cut list shows each item with the number the whole note gives it while the preview is scrolled through",
  withApp(async (app) => {
    await ready(app);
    const note = await createNote(app, "Steps", stepsNote());
    await openNote(app, note.id);
    await app.exec(() => [...document.querySelectorAll('[role="radio"]')].find((b) => b.textContent === "预览").click());
    await waitFor(async () => (await app.exec(stepsOnScreen))?.steps.length > 0, "the preview's first steps", 30000);
    const xid = await onScreen(app.env, "main");
    const [x, y] = await middleOf(app, "preview");
    await xdotool(app, "mousemove", "--window", xid, String(x), String(y));

    // Step k of the whole note is item k mod 10 of its list.
    const seen = new Map();
    let cut = 0;
    for (let turn = 0; ; turn++) {
      assert.ok(turn < 2000, `the end of the preview within the wheel turns (at ${JSON.stringify([...seen.keys()].pop())})`);
      const shown = await app.exec(stepsOnScreen);
      cut = Math.max(cut, shown.cut);
      for (const [step, number] of shown.steps) {
        assert.equal(number, (step % 10) + 1, `the number shown for step ${step}`);
        seen.set(step, number);
      }
      if (shown.end && seen.has(899)) break;
      await xdotool(app, "click", "--repeat", "3", "--delay", "30", "5");
      // The windowed pieces move in as the view does; wait for the scroll to land.
      await waitFor(async () => (await app.exec(stepsOnScreen)).top !== shown.top || shown.end, "the wheel to scroll", 10000);
    }
    assert.ok(cut > 0, "the list is shown in pieces");
    assert.equal(seen.size, 900, "every step passed the screen");
  }),
);

// The engine's web processes that this test's app started.
function webProcessesOfApp() {
  const apps = appProcesses();
  assert.equal(apps.length, 1, "the test's app");
  return webProcesses(apps[0]);
}

// The middle of an element of the current page, in its window's coordinates
// (the windows have no frame of their own).
function middleOf(app, id) {
  return app.exec((s) => {
    const b = document.querySelector(s).getBoundingClientRect();
    return [Math.round(b.left + b.width / 2), Math.round(b.top + b.height / 2)];
  }, sel(id));
}

// After the page came back no script can be run in it (the driver drops its
// session with the page), so the user's check: click into the body, type,
// and see which note on disk takes the keys. Keys typed before the page is
// back are lost; then this types again.
async function typeUntilSaved(app, label, [x, y], expected, id) {
  for (let round = 0; round < 20; round++) {
    const [xid] = windowsWithRole(app.env, label, { onlyVisible: true });
    if (xid) {
      await xdotool(app, "windowactivate", "--sync", xid);
      await xdotool(app, "mousemove", "--window", xid, String(x), String(y), "click", "1");
      await xdotool(app, "key", "End", "plus");
      const until = Date.now() + 4000;
      while (Date.now() < until) {
        const now = noteText(app, id);
        if (now !== null && now.startsWith(expected + "+")) return now;
        await sleep(200);
      }
    }
    await sleep(1000);
  }
  throw new Error(`the note of ${label} never took the keys: ${JSON.stringify(noteText(app, id))}`);
}

test(
  "after the engine loses the web process the main window shows its selected note again and a pad its note",
  withApp(async (app) => {
    await ready(app);
    const first = await createNote(app, "First", "first note text");
    const second = await createNote(app, "Second", "second note text");
    await open(app, first.id, 10000);
    await open(app, second.id, 10000);
    await waitFor(async () => (await value(app, "editor-body")) === "second note text", "the second note");
    const mainBody = await middleOf(app, "editor-body");

    await waitFor(
      async () => (await ok(app, "plugin:window|get_all_windows")).filter((l) => l.startsWith("notepad-")).length >= 2,
      "standby notepads",
    );
    const label = await ok(app, "open_notepad_window", { noteId: null, bounds: null });
    await app.window(label);
    await keyboardIn(app, "surface-body", "the pad's body to have the keyboard");
    await xdotool(app, "type", "--delay", "40", "pad text");
    await waitFor(async () => (await text(app, "surface-meta"))?.endsWith("已保存"), "the pad's note saved");
    const padNote = (await ok(app, "notes_list")).find((n) => n.id !== first.id && n.id !== second.id);
    const padBody = await middleOf(app, "surface-body");

    // The main window's process and the one the pads share, one after the
    // other: each loss reloads only the pages of the process lost, which
    // the app logs by window.
    const before = webProcessesOfApp();
    assert.equal(before.length, 2, "two web processes");
    const ended = (from) => [...app.driverLog.slice(from).matchAll(/web process of window (\S+) ended/g)].map((m) => m[1]);
    const lost = [];
    for (const pid of before) {
      const from = app.driverLog.length;
      process.kill(pid, "SIGKILL");
      await waitFor(() => ended(from).length, `the windows of web process ${pid} told`, 30000);
      await sleep(1000);
      lost.push(ended(from).sort());
    }
    const [a, b] = lost.map((l) => l.includes("main"));
    assert.ok(a !== b, `the main window's page went with one process only: ${JSON.stringify(lost)}`);
    const padsLost = lost.find((l) => !l.includes("main"));
    assert.deepEqual(lost.find((l) => l.includes("main")), ["main"], JSON.stringify(lost));
    assert.ok(padsLost.includes(label) && padsLost.every((l) => l.startsWith("notepad-")), JSON.stringify(lost));
    await waitFor(() => webProcessesOfApp().filter((p) => !before.includes(p)).length >= 2, "two new web processes", 30000);

    assert.equal(await typeUntilSaved(app, label, padBody, "pad text", padNote.id), "pad text+");
    assert.equal(await typeUntilSaved(app, "main", mainBody, "second note text", second.id), "second note text+");
    assert.equal(noteText(app, first.id), "first note text");
    const index = JSON.parse(fs.readFileSync(path.join(app.dirs.data, "metadata.json"), "utf8"));
    assert.equal(index.notes.length, 3, "no note made by the keys");
  }),
);

// The engine lays out every page of a web process again whenever it builds
// a page there: with a note this size on the main window's screen that
// holds every window for seconds, so a quick note must not cost a new page,
// and the pages that are built (a tile, the standby a pad leaves to be
// made when it empties the pool) must not be built in the main window's
// process.
async function bigNoteInSplitView(app) {
  await ready(app);
  await waitFor(async () => (await notepads(app)).length >= 2, "two standby notepads", 20000);
  const note = await createNote(app, "Big", oneListNote());
  await open(app, note.id, 60000);
  await splitView(app);
  await app.exec(() => {
    window.__gaps = [];
    let last = performance.now();
    const frame = (now) => {
      if (now - last > 300) window.__gaps.push({ at: now, ms: Math.round(now - last) });
      last = now;
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
  // The note's own first layout is long; what counts starts once it is done.
  await waitFor(
    () => app.exec(() => performance.now() - (window.__gaps.at(-1)?.at ?? 0) > 2000),
    "the big note laid out",
    60000,
  );
  await app.exec(() => (window.__gaps = []));
  return note;
}

const notepads = async (app) => (await ok(app, "plugin:window|get_all_windows")).filter((l) => l.startsWith("notepad-"));

// A page built beside the big note held the main window twice per page,
// each time for as long as the note's own layout (2.5–5.5 s here). A loaded
// machine alone has been seen to miss frames once for up to 1.9 s.
async function assertMainNeverHeld(app) {
  await app.mainWindow();
  const held = await app.exec(() => window.__gaps.map((g) => g.ms));
  assert.ok(
    held.every((ms) => ms < 2000) && held.filter((ms) => ms >= 1000).length <= 1,
    `the main window's frames stopped for ${held.join(", ")} ms`,
  );
}

// Ctrl+Space from the main window, until a window not seen before (not the
// main window, nor one in `seen`) has the keyboard.
async function quickNoteByKeys(app, main, round, seen = []) {
  await xdotool(app, "windowactivate", "--sync", main);
  await xdotool(app, "key", "ctrl+space");
  return waitFor(async () => {
    const active = await xdotool(app, "getactivewindow");
    return active && active !== main && !seen.includes(active) ? active : null;
  }, `quick note ${round} active`, 30000);
}

// The quiet-time collections' answers, each by the window it was asked
// through, whether that process let go of the engine's caches, and the
// text its page lays out when it kept them for that.
const answered = (log) =>
  [
    ...log.matchAll(
      /web process: collected after [^\n]*?asked through window (\S+)(?:( and let go of the engine's caches too)|[^\n]*?the page lays out (\d+) characters)?/g,
    ),
  ].map((m) => ({ label: m[1], caches: !!m[2], text: Number(m[3] ?? 0) }));

test(
  "quick notes opened and closed in turn with a 2 MB note in the split view, and the collections after them, never hold the main window",
  withApp(async (app) => {
    await bigNoteInSplitView(app);
    const main = await onScreen(app.env, "main");
    const from = app.driverLog.length;
    for (let round = 1; round <= 3; round++) {
      const pad = await quickNoteByKeys(app, main, round);
      await xdotool(app, "key", "alt+F4");
      await waitFor(async () => (await xdotool(app, "getactivewindow")) !== pad, `quick note ${round} closed`, 20000);
    }
    // The quick notes' process lets go of the engine's caches after its
    // collection, and lays its pages out again; the main window's, whose
    // page lays out the note twice over, only collects.
    await waitFor(
      () => new Set(answered(app.driverLog.slice(from)).map((a) => a.label === "main")).size === 2,
      "a collection answered by both web processes",
      30000,
    );
    await app.mainWindow();
    await waitFor(
      () => app.exec(() => performance.now() - (window.__gaps.at(-1)?.at ?? 0) > 2000),
      "the main window painting for 2 s after the collections",
      60000,
    );
    const asked = answered(app.driverLog.slice(from));
    assert.ok(asked.every((a) => a.caches === (a.label !== "main")), JSON.stringify(asked));
    assert.ok(asked.filter((a) => a.label === "main").every((a) => a.text > 2_000_000), JSON.stringify(asked));
    await assertMainNeverHeld(app);
  }),
);

test(
  "a tile and three quick notes open at once with a 2 MB note in the split view never hold the main window",
  withApp(async (app) => {
    const note = await bigNoteInSplitView(app);
    const main = await onScreen(app.env, "main");
    assert.equal(await ok(app, "toggle_tile_window", { noteId: note.id }), true);
    const tileLabel = await waitFor(
      async () => (await ok(app, "plugin:window|get_all_windows")).find((l) => l.startsWith("tile-")),
      "the tile",
      20000,
    );
    const tile = await onScreen(app.env, tileLabel, 30000);
    const seen = [tile];
    for (let round = 1; round <= 3; round++) seen.push(await quickNoteByKeys(app, main, round, seen));
    // The second pad empties the pool and a standby is built for the next;
    // the new pages' layouts are over once a standby waits beside the three.
    await waitFor(async () => (await notepads(app)).length >= 4, "a standby beside the three pads", 30000);
    await app.mainWindow();
    await waitFor(
      () => app.exec(() => performance.now() - (window.__gaps.at(-1)?.at ?? 0) > 3000),
      "the main window painting again for 3 s",
      60000,
    );
    await assertMainNeverHeld(app);
  }),
);
