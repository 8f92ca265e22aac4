import assert from "node:assert/strict";
import { test } from "node:test";
import { visibleWindows, xdotool } from "./lib/desktop.mjs";
import { withApp } from "./lib/harness.mjs";
import { sleep, waitFor } from "./lib/mainwin.mjs";

const notepads = (app) => visibleWindows(app, "青简便签");
const main = (app) => visibleWindows(app, "青简");

async function withToggleShortcut(app) {
  await app.mainWindow();
  const config = (await app.invoke("config_get")).value;
  const saved = await app.invoke("config_save", { config: { ...config, toggleVisibilityShortcut: "Ctrl+Alt+H" } });
  assert.ok(saved.ok, JSON.stringify(saved.error));
  await waitFor(async () => (await main(app)).length === 1, "the main window");
}

test(
  "the global shortcut opens a quick notepad, except while a shortcut is being recorded",
  withApp(async (app) => {
    await app.mainWindow();
    await waitFor(async () => (await main(app)).length === 1, "the main window");
    await xdotool(app, "key", "ctrl+space");
    await waitFor(async () => (await notepads(app)).length === 1, "a quick notepad");

    assert.deepEqual(await app.invoke("start_shortcut_recording"), { ok: true, value: null });
    await xdotool(app, "key", "ctrl+space");
    await sleep(800);
    assert.equal((await notepads(app)).length, 1, "no notepad while recording");
    assert.deepEqual(await app.invoke("stop_shortcut_recording"), { ok: true, value: null });
    await xdotool(app, "key", "ctrl+space");
    await waitFor(async () => (await notepads(app)).length === 2, "a second notepad after recording");
  }),
);

test(
  "the visibility shortcut hides every visible window and brings the same ones back",
  withApp(async (app) => {
    await withToggleShortcut(app);
    await xdotool(app, "key", "ctrl+space");
    await waitFor(async () => (await notepads(app)).length === 1, "a quick notepad");

    await xdotool(app, "key", "ctrl+alt+h");
    await waitFor(async () => (await main(app)).length + (await notepads(app)).length === 0, "everything hidden");
    await xdotool(app, "key", "ctrl+alt+h");
    await waitFor(async () => (await main(app)).length === 1 && (await notepads(app)).length === 1, "both back");
  }),
);

test(
  "a quick notepad opened just before everything is hidden stays hidden and comes back with the rest",
  withApp(async (app) => {
    await withToggleShortcut(app);

    // Both presses reach the application before the new pad's page has
    // drawn and revealed itself.
    await xdotool(app, "key", "ctrl+space", "ctrl+alt+h");
    await sleep(2500);
    assert.equal((await main(app)).length + (await notepads(app)).length, 0, "everything stays hidden");
    await xdotool(app, "key", "ctrl+alt+h");
    await waitFor(async () => (await main(app)).length === 1 && (await notepads(app)).length === 1, "both back");
  }),
);
