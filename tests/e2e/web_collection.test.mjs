// Windows closed with Alt+F4 through the X server leave their pages to the
// shared web process's next full collection; once the app has been left
// alone, it asks that process for one through the extension it wrote out
// at start, and logs the answer. A place for that extension which others
// could change is refused: the app runs as before and says why.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { altF4 } from "./lib/desktop.mjs";
import { withApp } from "./lib/harness.mjs";
import { closeWithAltF4, gone, onScreen, ready, waitFor } from "./lib/mainwin.mjs";
import { ok, quickNote } from "./lib/surface.mjs";

const COLLECTED = /web process: collected after (\d+) closed windows in ([\d.]+) ms/g;
const collections = (app) => [...app.driverLog.matchAll(COLLECTED)].map((m) => Number(m[1]));
const notepads = async (app) => (await ok(app, "plugin:window|get_all_windows")).filter((l) => l.startsWith("notepad-"));

// Two quick notes on the screen while the pool is full again, so that each
// one's close ends its window rather than keeping it as a standby.
async function twoPads(app) {
  const labels = [await quickNote(app), await quickNote(app)];
  await app.mainWindow();
  await waitFor(async () => (await notepads(app)).length >= 4, "the pool refilled beside both pads", 20000);
  return Promise.all(labels.map(async (l) => ({ label: l, id: await onScreen(app.env, l) })));
}

test(
  "closing windows with Alt+F4 has the web process collect once the app is left alone, once for the burst",
  withApp(async (app) => {
    await ready(app);
    const pads = await twoPads(app);
    for (const p of pads) await altF4(app, p.id);
    await waitFor(() => pads.every((p) => gone(app, p.label)), "both pads off the screen", 15000);
    // Both closes answered; on a loaded machine the second may come more
    // than the quiet after the first, and then has a collection of its own.
    const closes = () => collections(app).reduce((a, b) => a + b, 0);
    await waitFor(() => closes() >= 2, "a collection in the web process after both closes", 20000);
    assert.equal(closes(), 2, app.driverLog.slice(-1000));
    // The copy the engine loaded from is ours alone, under the runtime directory.
    const dir = path.join(app.dirs.runtime, "com.tamsel-quirepad.app", "web-extension");
    const files = fs.readdirSync(dir);
    assert.equal(files.length, 1, files.join(", "));
    assert.match(files[0], /^web-extension-[0-9a-f]{16}\.so$/);
    assert.equal(fs.statSync(dir).mode & 0o077, 0);
  }),
);

test(
  "a place for the extension that others may write to is refused with one log record, and windows still close",
  withApp(
    async (app) => {
      await ready(app);
      assert.match(app.driverLog, /web process: closed windows' pages are freed only when the engine collects: .*others may write/);
      const label = await quickNote(app);
      await app.mainWindow();
      await closeWithAltF4(app, label, "the pad off the screen");
      assert.deepEqual(collections(app), []);
      assert.equal(app.driverLog.match(/web process:/g).length, 1, app.driverLog.slice(-1000));
    },
    {
      before: (app) => {
        const parent = path.join(app.dirs.runtime, "com.tamsel-quirepad.app");
        fs.mkdirSync(parent, { mode: 0o777 });
        fs.chmodSync(parent, 0o777);
      },
    },
  ),
);
