// The main window with a side panel open, used with the real pointer: the
// Markdown toolbar keeps clear of the editor at every width, tooltips go
// away when their control is pressed, and the settings panel follows a tray
// toggle.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { test } from "node:test";
import { promisify } from "node:util";
import { startWatcher, tooltipShown, trayClick, xdotool } from "./lib/desktop.mjs";
import { withApp } from "./lib/harness.mjs";
import { createNote, onScreen, openNote, pointerClick, ready, sel, sleep, waitFor } from "./lib/mainwin.mjs";

const ARTIFACTS = process.env.QP_E2E_ARTIFACTS ?? path.join(os.tmpdir(), "quirepad-e2e-artifacts");
const run = promisify(execFile);

// The X server's picture of the whole screen, to be looked at.
async function screen(app, name) {
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  await run("import", ["-window", "root", path.join(ARTIFACTS, `${name}.png`)], { env: app.environment() });
}

const stored = (app) => JSON.parse(fs.readFileSync(path.join(app.dirs.config, "config.json"), "utf8"));

async function openPanel(app, kind) {
  await pointerClick(app, "main", sel(kind));
  await waitFor(
    () => app.exec((k) => document.querySelector('[data-testid="panel-slot"]')?.dataset.panel === k, kind),
    `the ${kind} panel`,
  );
}

// The toolbar's box, its buttons' boxes and the top of the text area under it.
function toolbarLayout(app) {
  return app.exec(() => {
    const box = (el) => {
      const r = el.getBoundingClientRect();
      return { top: r.top, bottom: r.bottom, left: r.left, right: r.right };
    };
    const bar = document.querySelector('[data-testid="format-toolbar"]');
    return {
      width: window.innerWidth,
      bar: box(bar),
      buttons: [...bar.querySelectorAll("button")].map(box),
      body: box(document.querySelector('[data-testid="editor-body"]')),
    };
  });
}

test(
  "with the settings or About panel open the Markdown toolbar keeps clear of the editor, down to the minimum width",
  withApp(async (app) => {
    await ready(app);
    const note = await createNote(app, "Layout", "first line\nsecond line");
    await app.exec(() => window.__QUIREPAD__.emit("notes-changed", null));
    await openNote(app, note.id);
    const xid = await onScreen(app.env, "main");
    for (const panel of ["settings", "about"]) {
      await openPanel(app, panel);
      for (const mode of ["分栏", "编辑"]) {
        await pointerClick(app, "main", '[data-testid="editor"] button', 1, mode);
        await waitFor(() => app.exec(() => !!document.querySelector('[data-testid="format-toolbar"]')), `the ${mode} view`);
        for (const width of [1180, 1080, 900]) {
          await xdotool(app, "windowsize", xid, String(width), "620");
          // The window's minimum is 900: asking for it lands there.
          await waitFor(async () => (await toolbarLayout(app)).width <= width, `the window at ${width}`);
          await sleep(400);  // the panel's and the view's transitions
          const l = await toolbarLayout(app);
          const where = `${panel}, ${mode}, ${l.width} px`;
          for (const b of l.buttons) {
            assert.ok(b.top >= l.bar.top - 0.5 && b.bottom <= l.bar.bottom + 0.5, `a button outside the toolbar's rows (${where})`);
            assert.ok(b.right <= l.bar.right + 0.5, `a button past the toolbar's end (${where})`);
          }
          assert.ok(l.body.top >= l.bar.bottom - 0.5, `the toolbar over the text (${where}): ${JSON.stringify(l)}`);
          if (width === 900) await screen(app, `toolbar-${panel}-${mode === "分栏" ? "split" : "edit"}-900`);
        }
        await xdotool(app, "windowsize", xid, "1180", "760");
        await waitFor(() => app.exec(() => window.innerWidth >= 1180), "the window back at its size");
        await sleep(400);
      }
      await pointerClick(app, "main", sel(panel));
      await waitFor(() => app.exec(() => !document.querySelector('[data-testid="panel-slot"]')), "the panel to close");
    }
  }),
);

for (const [what, control, opened] of [
  ["设置", sel("settings"), '[data-testid="settings-panel"]'],
  ["关于", sel("about"), '[data-testid="panel-slot"][data-panel="about"]'],
  ["新建分类", sel("new-category"), sel("new-category-input")],
]) {
  test(
    `the tooltip "${what}" goes when its control is pressed and stays away while the pointer stays on it`,
    withApp(async (app) => {
      await ready(app);
      // The engine names the tooltip after a motion; the toolkit shows it
      // after a motion that comes later: the pointer rests, nudged now and then.
      await pointerClick(app, "main", control, 0);
      let nudge = 1;
      await waitFor(
        async () => {
          await xdotool(app, "mousemove_relative", "--", String((nudge = -nudge)), "0");
          await sleep(800);
          return tooltipShown(app);
        },
        "the tooltip",
        15000,
      );
      await xdotool(app, "click", "1");
      await waitFor(() => app.exec((s) => !!document.querySelector(s), opened), "what the press opens");
      for (const step of ["1", "-1", "1"]) {
        await xdotool(app, "mousemove_relative", "--", step, "0");
        await sleep(400);
      }
      await sleep(1000);  // longer than the tooltip's delay
      assert.equal(await tooltipShown(app), false);
    }),
  );
}

test(
  "a tray toggle shows in the open settings panel, and a theme chosen there afterwards keeps it",
  withApp(async (app) => {
    await ready(app);
    const item = await (await startWatcher(app)).item();
    await openPanel(app, "settings");
    const shown = () => app.exec(() => document.querySelector('[data-testid="switch-closeToTray"]').getAttribute("aria-checked"));
    for (const [on, theme] of [[false, "深色"], [true, "浅色"]]) {
      await trayClick(app, item, "关闭到托盘");
      await waitFor(() => stored(app).closeToTray === on, `closeToTray stored ${on}`);
      await waitFor(async () => (await shown()) === String(on), "the switch to show it");
      const before = stored(app).theme;
      await pointerClick(app, "main", '[data-testid="settings-panel"] button', 1, theme);
      await waitFor(() => stored(app).theme !== before, "the theme stored");
      await sleep(1000);  // any later write would have landed by now
      assert.equal(stored(app).closeToTray, on);
      assert.equal(await shown(), String(on));
    }
  }),
);
