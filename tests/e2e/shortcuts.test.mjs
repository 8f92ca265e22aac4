import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { grabKey } from "./lib/desktop.mjs";
import { withApp } from "./lib/harness.mjs";
import { waitFor } from "./lib/mainwin.mjs";

const check = async (app, shortcut) => (await app.invoke("global_shortcut_check", { shortcut })).value;

// Another X client holds the default global shortcut before the
// application starts.
const takenAtStart = {
  async before(app) {
    await app.prepare();
    await grabKey(app, "ctrl", "space");
  },
};

test(
  "a combination held by another client is a failed registration, reported to the main page; never a crash",
  withApp(async (app) => {
    await app.mainWindow();
    // Raised before the page listened, shown once it did.
    await waitFor(
      () => app.exec("return document.body.innerText.includes('快捷键注册失败：')"),
      "the warning in the main page",
    );
    assert.match(app.driverLog, /快捷键注册失败：the shortcut Control\+Space is taken by another application/);

    const taken = await check(app, "Ctrl+Space");
    assert.equal(taken.available, false);
    assert.equal(taken.conflictType, "registered");
    assert.match(taken.message, /^快捷键 Ctrl\+Space 注册失败，可能已被系统或其他应用占用：the shortcut Control\+Space is taken/);
    assert.deepEqual(await check(app, "Ctrl+!"), {
      available: false,
      conflictType: "invalid",
      message: "快捷键 Ctrl+! 不受支持",
    });

    // A free shortcut registers when saved; saving a taken one fails and keeps the file.
    const config = (await app.invoke("config_get")).value;
    const saved = await app.invoke("config_save", { config: { ...config, globalShortcut: "Ctrl+Shift+F5" } });
    assert.ok(saved.ok, JSON.stringify(saved.error));
    assert.deepEqual(await check(app, "ctrl+shift+f5"), {
      available: true,
      conflictType: "current",
      message: "快捷键 ctrl+shift+f5 当前正在使用",
    });
    const back = await app.invoke("config_save", { config: { ...saved.value, globalShortcut: "Ctrl+Space" } });
    assert.equal(back.error?.code, "desktopConfig");
    assert.equal(JSON.parse(fs.readFileSync(path.join(app.dirs.config, "config.json"), "utf8")).globalShortcut, "Ctrl+Shift+F5");
  }, takenAtStart),
);

test(
  "while recording, our own shortcuts are free; after it they are ours again",
  withApp(async (app) => {
    await app.mainWindow();
    assert.equal((await check(app, "Ctrl+Space")).conflictType, "current");
    assert.equal((await check(app, "Ctrl+Alt+J")).conflictType, "none");
    assert.equal((await check(app, "Ctrl+Alt+J")).conflictType, "none", "the trial grab was released");

    assert.deepEqual(await app.invoke("start_shortcut_recording"), { ok: true, value: null });
    assert.equal((await check(app, "Ctrl+Space")).conflictType, "none");
    assert.deepEqual(await app.invoke("stop_shortcut_recording"), { ok: true, value: null });
    assert.equal((await check(app, "Ctrl+Space")).conflictType, "current");
  }),
);
