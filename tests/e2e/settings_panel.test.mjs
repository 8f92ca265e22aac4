// The settings panel in the real app: what it writes to "config.json", the
// windows that follow it, and shortcuts recorded from real key presses.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { xdotool } from "./lib/desktop.mjs";
import { withApp } from "./lib/harness.mjs";
import { click, ready, sel, sleep, text, waitFor } from "./lib/mainwin.mjs";

async function ok(app, cmd, args) {
  const r = await app.invoke(cmd, args);
  assert.ok(r.ok, `${cmd}: ${JSON.stringify(r.error)}`);
  return r.value;
}

const configFile = (app) => path.join(app.dirs.config, "config.json");
const stored = (app) => JSON.parse(fs.readFileSync(configFile(app), "utf8"));

async function openSettings(app) {
  await ready(app);
  await click(app, sel("settings"));
  await waitFor(() => app.exec(() => !!document.querySelector('[data-testid="settings-panel"]')), "the settings panel");
}

// Counts the writes of config.json (each atomic write puts a new file in place).
function watchWrites(app) {
  let last = fs.statSync(configFile(app)).ino;
  const seen = [];
  const timer = setInterval(() => {
    try {
      const ino = fs.statSync(configFile(app)).ino;
      if (ino !== last) {
        last = ino;
        seen.push(stored(app));
      }
    } catch {}
  }, 5);
  return { seen, stop: () => clearInterval(timer) };
}

async function visibleNotepads(app) {
  const labels = (await ok(app, "plugin:window|get_all_windows")).filter((l) => l.startsWith("notepad-"));
  const shown = [];
  for (const label of labels) if (await ok(app, "plugin:window|is_visible", { label })) shown.push(label);
  return shown;
}

test(
  "a slider burst is written once with its last value, and every window follows, an open notepad included",
  withApp(async (app) => {
    await openSettings(app);
    await waitFor(async () => (await ok(app, "plugin:window|get_all_windows")).filter((l) => l.startsWith("notepad-")).length >= 2, "standby notepads");
    const pad = await ok(app, "open_notepad_window", { noteId: null, bounds: null });
    await app.mainWindow();
    await ok(app, "plugin:window|set_focus");
    const writes = watchWrites(app);
    try {
      await app.exec(() => {
        const slider = document.querySelector('[data-testid="slider-surfaceFontSize"]');
        const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
        for (const v of ["16", "19", "23"]) {
          set.call(slider, v);
          slider.dispatchEvent(new Event("input", { bubbles: true }));
        }
      });
      await sleep(1500);
    } finally {
      writes.stop();
    }
    assert.equal(writes.seen.length, 1, JSON.stringify(writes.seen.map((c) => c.surfaceFontSize)));
    assert.equal(writes.seen[0].surfaceFontSize, 23);
    await app.window(pad);
    await waitFor(
      () => app.exec(() => document.querySelector('[data-testid="surface-body"]').style.fontSize === "23px"),
      "the pad's font size",
    );

    // English re-renders the panel and the pad.
    await app.mainWindow();
    await app.exec(() => [...document.querySelectorAll('[role="radio"]')].find((b) => b.textContent === "English").click());
    await waitFor(async () => (await text(app, "settings-panel"))?.includes("Launch on Startup"), "the English panel");
    await app.window(pad);
    await waitFor(async () => (await text(app, "surface-meta")) === "0 字 · Empty" || (await text(app, "surface-tab-new")) === "New", "the English pad");
    await waitFor(() => stored(app).locale === "en-US", "the locale on disk");
  }),
);

test(
  "recording shortcuts from real keys: the modifier rule, a checked shortcut that then opens a pad, Escape, Delete",
  withApp(async (app) => {
    await openSettings(app);
    await waitFor(async () => (await ok(app, "plugin:window|get_all_windows")).filter((l) => l.startsWith("notepad-")).length >= 2, "standby notepads");
    const before = stored(app).globalShortcut;
    const record = async () => {
      await app.mainWindow();
      await ok(app, "plugin:window|set_focus");
      await click(app, sel("shortcut-global-record"));
      await waitFor(() => app.exec(() => document.querySelector('[data-testid="shortcut-global-record"]').hasAttribute("data-recording")), "recording");
      await sleep(300);
    };
    const message = () => text(app, "shortcut-global-message");

    await record();
    await xdotool(app, "key", "shift+a");
    await waitFor(async () => (await message()) === "快捷键需要包含 Ctrl、Option/Alt 或 Command/Meta", "the modifier rule");
    assert.equal(await text(app, "shortcut-global-value"), before || "未设置");

    await record();
    await xdotool(app, "key", "ctrl+shift+n");
    await waitFor(async () => (await message()) === "快捷键 Ctrl+Shift+N 未检测到冲突", "the check");
    await waitFor(() => stored(app).globalShortcut === "Ctrl+Shift+N", "the shortcut on disk");
    await sleep(500);
    assert.deepEqual(await visibleNotepads(app), []);
    await xdotool(app, "key", "ctrl+shift+n");
    await waitFor(async () => (await visibleNotepads(app)).length === 1, "a pad from the new shortcut");

    // Escape leaves the shortcut as it was, and it works again afterwards.
    await record();
    await xdotool(app, "key", "Escape");
    await waitFor(() => app.exec(() => !document.querySelector('[data-testid="shortcut-global-record"]').hasAttribute("data-recording")), "the recording to end");
    assert.equal(await text(app, "shortcut-global-value"), "Ctrl+Shift+N");
    await sleep(300);
    await xdotool(app, "key", "ctrl+shift+n");
    await waitFor(async () => (await visibleNotepads(app)).length === 2, "another pad after Escape");

    await record();
    await xdotool(app, "key", "Delete");
    await waitFor(async () => (await message()) === "快捷键已清空", "the cleared text");
    await waitFor(() => stored(app).globalShortcut === "", "the cleared shortcut on disk");
  }),
);

test(
  "a visibility shortcut recorded equal to the global one is refused and config.json keeps both",
  withApp(async (app) => {
    await openSettings(app);
    const before = stored(app);
    assert.ok(before.globalShortcut, "a global shortcut to collide with");
    await app.mainWindow();
    await ok(app, "plugin:window|set_focus");
    await click(app, sel("shortcut-visibility-record"));
    await waitFor(() => app.exec(() => document.querySelector('[data-testid="shortcut-visibility-record"]').hasAttribute("data-recording")), "recording");
    await sleep(300);
    // The xdotool name of the stored global shortcut, e.g. "Ctrl+Space" → "ctrl+space".
    await xdotool(app, "key", before.globalShortcut.toLowerCase().replace("meta", "super"));
    const refusal = "显示/隐藏窗口快捷键不能与呼出小窗快捷键重复";
    await waitFor(
      () => app.exec((t) => [...document.querySelectorAll('[role="alert"]')].some((e) => e.textContent.includes(t)), refusal),
      "the duplicate refusal",
    );
    await sleep(600);  // past the configuration write's quiet time
    const after = stored(app);
    assert.equal(after.globalShortcut, before.globalShortcut);
    assert.equal(after.toggleVisibilityShortcut ?? "", before.toggleVisibilityShortcut ?? "");
  }),
);

test(
  "the tile colour field keeps a half-typed colour and a text that is no colour changes nothing",
  withApp(async (app) => {
    await openSettings(app);
    await app.exec(() => [...document.querySelectorAll('[role="radio"]')].find((b) => b.textContent === "自定义").click());
    await waitFor(() => app.exec(() => !!document.querySelector('[data-testid="tile-color-text"]')), "the colour field");
    const field = await app.session.find(sel("tile-color-text"));
    // Typing over the whole text, as a user replaces it.
    const retype = async (value) => {
      await app.exec(() => document.querySelector('[data-testid="tile-color-text"]').select());
      await app.session.sendKeys(field, value);
    };
    await retype("#abc");
    await waitFor(() => stored(app).tileColor === "#aabbcc", "the colour on disk");
    await retype("#a1");
    await sleep(1000);
    assert.equal(await app.exec(() => document.querySelector('[data-testid="tile-color-text"]').value), "#a1");
    await retype("xyz");
    await sleep(1000);
    assert.equal(await app.exec(() => document.querySelector('[data-testid="tile-color-text"]').value), "xyz");
    assert.equal(stored(app).tileColor, "#aabbcc");
  }),
);
