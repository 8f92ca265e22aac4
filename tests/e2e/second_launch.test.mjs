import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { visibleWindows } from "./lib/desktop.mjs";
import { withApp } from "./lib/harness.mjs";
import { sleep, waitFor } from "./lib/mainwin.mjs";

test(
  "a later launch hands its first file over and brings the hidden main window forward",
  withApp(
    async (app) => {
      await app.mainWindow();
      await sleep(500);
      assert.deepEqual(await visibleWindows(app, "青简"), [], "started silently");
      await app.execAsync(async () => {
        window.__handedOver = [];
        await window.__QUIREPAD__.listen("open-external-file", (e) => window.__handedOver.push(e.payload));
      });
      const cwd = path.join(app.dirs.home, "elsewhere");
      fs.mkdirSync(cwd, { recursive: true });
      const second = await app.launchAgain(["--silent", "First.MD", "second.txt"], { cwd });
      assert.equal(second.code, 0, second.out);
      await waitFor(async () => (await visibleWindows(app, "青简")).length === 1, "the main window shown");
      assert.deepEqual(await app.exec("return window.__handedOver"), [path.join(cwd, "First.MD")]);

      // Without a file argument nothing is handed over; the window still comes forward.
      const third = await app.launchAgain([], { cwd });
      assert.equal(third.code, 0, third.out);
      await sleep(300);
      assert.equal((await app.exec("return window.__handedOver")).length, 1);
    },
    { args: ["--silent"] },
  ),
);
