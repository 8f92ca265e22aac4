import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { withApp } from "./lib/harness.mjs";

test(
  "a second launch with a file path hands it over and exits 0",
  withApp(async (app) => {
    await app.mainWindow();
    await app.execAsync(async () => {
      window.__handedOver = [];
      await window.__QUIREPAD__.listen("open-external-file", (e) => window.__handedOver.push(e.payload));
    });
    const cwd = path.join(app.dirs.home, "work");
    fs.mkdirSync(path.join(cwd, "notes"), { recursive: true });
    const second = await app.launchAgain(["notes/today.md"], { cwd });
    assert.equal(second.code, 0, second.out);

    let got = [];
    for (let i = 0; i < 50 && got.length === 0; i++) {
      got = await app.exec("return window.__handedOver");
      await new Promise((r) => setTimeout(r, 100));
    }
    assert.deepEqual(got, [path.join(cwd, "notes", "today.md")]);
    // Still one instance: one main window, and no window opened for the file.
    const labels = (await app.invoke("plugin:window|get_all_windows")).value;
    assert.deepEqual(labels.filter((l) => !l.startsWith("notepad-")), ["main"], labels.join());
  }),
);

test(
  "without a session bus the application runs on its own",
  withApp(
    async (app) => {
      await app.mainWindow();
      assert.deepEqual(await app.invoke("app_name"), { ok: true, value: "青简" });
      const lines = app.driverLog.split("\n").filter((l) => l.startsWith("single instance:"));
      assert.equal(lines.length, 1, app.driverLog);
      assert.match(lines[0], /no session bus.*running on our own/);
    },
    { env: { DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent/bus" } },
  ),
);
