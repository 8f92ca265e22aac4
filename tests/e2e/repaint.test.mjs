// What reaches the X screen, read back from the server itself, on a display
// without a compositor and without a GPU: the window's area follows the
// page when it changes, comes back as it was after a minimize and restore,
// and stays so when a compositor comes and goes.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { compositorStandIn, xdotool } from "./lib/desktop.mjs";
import { withApp } from "./lib/harness.mjs";
import { pointerClick, ready, sel, sleep, waitFor } from "./lib/mainwin.mjs";
import { ok, quickNote } from "./lib/surface.mjs";
import { geometry, windowProperties, windowsWithRole } from "./lib/x11.mjs";

let shots = 0;

// The window's area of the X screen, as a PNG file; null while the window
// is not mapped, when `optional` allows it.
function screenOf(app, label, optional = false) {
  const env = app.environment();
  const [xid] = windowsWithRole(env, label, { onlyVisible: true });
  if (!xid && optional) return null;
  assert.ok(xid, `window ${label} is on the screen`);
  const g = geometry(env, xid);
  const file = path.join(app.dirs.root, `screen-${++shots}.png`);
  const grab = spawnSync("import", ["-silent", "-window", "root", "-crop", `${g.width}x${g.height}+${g.x}+${g.y}`, "+repage", file], { env, encoding: "utf8" });
  assert.equal(grab.status, 0, `import: ${grab.stderr}`);
  return file;
}

// The share of pixels that differ between two shots of the same area.
function differing(a, b) {
  const cmp = spawnSync("compare", ["-metric", "AE", "-fuzz", "12%", a, b, "null:"], { encoding: "utf8" });
  const count = Number.parseFloat(cmp.stderr);
  assert.ok(Number.isFinite(count), `compare: ${cmp.stderr}`);
  const size = spawnSync("identify", ["-format", "%w %h", a], { encoding: "utf8" }).stdout.split(" ").map(Number);
  return count / (size[0] * size[1]);
}

// Mean brightness, 0 (black) to 1 (white).
function brightness(file) {
  return Number(spawnSync("convert", [file, "-colorspace", "gray", "-format", "%[fx:mean]", "info:"], { encoding: "utf8" }).stdout);
}

// Waits until the window's area shows what `matches` wants, giving the last
// shot's reading when it never does. A restored window may be mapped again a
// little after the window manager says it is active.
async function screenUntil(app, label, matches, what) {
  const end = Date.now() + 10000;
  for (;;) {
    const shot = screenOf(app, label, true);
    const reading = shot ? matches(shot) : { ok: false, text: `window ${label} is not on the screen` };
    if (reading.ok) return shot;
    if (Date.now() > end) assert.fail(`${what}: ${reading.text}`);
    await sleep(300);
  }
}

const same = (reference) => (shot) => {
  const d = differing(reference, shot);
  return { ok: d < 0.01, text: `${(d * 100).toFixed(1)} % of the window differs` };
};
const changedFrom = (reference) => (shot) => {
  const d = differing(reference, shot);
  return { ok: d > 0.005, text: `only ${(d * 100).toFixed(2)} % of the window changed` };
};

const xDepth = (app, label) => depthOf(app, label, true);
// Also of a window the window manager keeps unmapped, on another workspace.
const depthOf = (app, label, onlyVisible = false) => {
  const [xid] = windowsWithRole(app.environment(), label, { onlyVisible });
  if (!xid) return null;  // being made again
  const info = spawnSync("xwininfo", ["-id", xid], { env: app.environment(), encoding: "utf8" }).stdout;
  return Number(/Depth:\s+(\d+)/.exec(info)?.[1]);
};

async function lightAndSettled(app) {
  await ready(app);
  await sleep(1000);  // the first paint, and no hover left from starting
  const first = screenOf(app, "main");
  assert.ok(brightness(first) > 0.6, `the light page is on the screen (brightness ${brightness(first)})`);
  return first;
}

test(
  "without a compositor the screen follows the page as the user types, and comes back after a minimize and restore",
  withApp(async (app) => {
    const before = await lightAndSettled(app);
    await pointerClick(app, "main", sel("new-note"));
    await waitFor(() => app.exec(() => document.activeElement?.closest('[data-testid="editor"]') != null), "the editor to take the keys");
    await xdotool(app, "type", "--delay", "30", "Repainted line after line");
    await waitFor(() => app.exec(() => document.querySelector('[data-testid="editor"]').textContent.includes("line after line")), "the typed text in the page");
    const typed = await screenUntil(app, "main", changedFrom(before), "the screen after typing");
    await sleep(1500);  // the autosave's state, then nothing more changes
    const settled = screenOf(app, "main");

    const [xid] = windowsWithRole(app.environment(), "main", { onlyVisible: true });
    await xdotool(app, "windowminimize", "--sync", xid);
    await sleep(1500);
    await xdotool(app, "windowactivate", "--sync", xid);
    await screenUntil(app, "main", same(settled), "the screen after minimize and restore");
    assert.ok(differing(before, typed) > 0.005);
  }),
);

test(
  "the main window is see-through only while a compositor runs, and the screen shows the page throughout",
  withApp(async (app) => {
    const before = await lightAndSettled(app);
    assert.equal(xDepth(app, "main"), 24, "an opaque window without a compositor");
    const compositor = await compositorStandIn(app);
    await waitFor(() => xDepth(app, "main") === 32, "an alpha visual once a compositor runs");
    await screenUntil(app, "main", same(before), "the screen with the compositor");
    compositor.kill();
    await waitFor(() => xDepth(app, "main") === 24, "an opaque window once it is gone");
    await screenUntil(app, "main", same(before), "the screen after the compositor left");
  }),
);

test(
  "the main window, a quick notepad and a tile made again as a compositor comes and goes stay where they were, as big, on their workspace, and pinned ones stay on top",
  withApp(async (app) => {
    await ready(app);
    const env = app.environment();
    const [main] = windowsWithRole(env, "main", { onlyVisible: true });
    // Where the user put it, not where it opened.
    await xdotool(app, "windowsize", "--sync", main, 900, 640);
    await xdotool(app, "windowmove", "--sync", main, 137, 91);
    const pad = await quickNote(app, { x: 1500, y: 600, width: 300, height: 280 });
    await app.mainWindow();
    const note = await ok(app, "notes_create", { request: { title: "Tile", content: "pinned", category: "" } });
    await ok(app, "open_tile_window", { noteId: note.id, bounds: { x: 1200, y: 150, width: 320, height: 240 } });
    const labels = ["main", pad, `tile-${note.id}`];
    await waitFor(() => labels.every((l) => windowsWithRole(env, l, { onlyVisible: true }).length === 1), "the three windows");

    // The tile goes to another workspace, where the window manager keeps it unmapped.
    const [tile] = windowsWithRole(env, labels[2], { onlyVisible: true });
    await xdotool(app, "set_desktop_for_window", tile, "2");
    await waitFor(async () => (await xdotool(app, "get_desktop_for_window", tile)) === "2", "the tile on workspace 3");

    const placed = () =>
      Object.fromEntries(
        labels.map((label) => {
          const [xid] = windowsWithRole(env, label);
          if (!xid) return [label, null];
          const desktop = execFileSync("xdotool", ["get_desktop_for_window", xid], { env, encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] }).trim();
          return [label, { ...geometry(env, xid), desktop, above: windowProperties(env, xid).state.includes("_NET_WM_STATE_ABOVE") }];
        }),
      );
    const before = placed();
    assert.deepEqual(labels.map((l) => before[l].above), [false, true, true]);
    const near = (a, b) =>
      a && ["x", "y", "width", "height"].every((k) => Math.abs(a[k] - b[k]) <= 2) && a.above === b.above && a.desktop === b.desktop;
    const kept = (what) =>
      waitFor(() => {
        const now = placed();
        return labels.every((l) => near(now[l], before[l])) || null;
      }, `the windows where they were ${what}: ${JSON.stringify(before)}`, 10000).catch((e) => {
        throw new Error(`${e.message}, now ${JSON.stringify(placed())}`);
      });

    const compositor = await compositorStandIn(app);
    await waitFor(() => labels.every((l) => depthOf(app, l) === 32), "alpha visuals once a compositor runs");
    await kept("with the compositor");
    compositor.kill();
    await waitFor(() => labels.every((l) => depthOf(app, l) === 24), "opaque windows once it is gone");
    await kept("after the compositor left");
  }),
);
