import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { dismissStartFailure } from "./lib/desktop.mjs";
import { withApp } from "./lib/harness.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const UPDATE_EVENTS = ["update://checking", "update://checked", "update://error", "update://auto-check-error"];
const UNSUPPORTED = {
  code: "updatePlatformUnsupported",
  message: "当前平台或安装形态暂不支持应用内更新",
  recoverable: true,
  action: "retry",
};

const readJson = (file) => JSON.parse(fs.readFileSync(file, "utf8"));
const updatesDir = (app) => path.join(app.dirs.config, "updates");

// Records the updater's events in the page from now on.
async function recordUpdateEvents(app, names = UPDATE_EVENTS) {
  const r = await app.execAsync(async (names) => {
    window.__updateEvents = [];
    for (const name of names) {
      await window.__QUIREPAD__.listen(name, (e) => window.__updateEvents.push({ event: e.event, payload: e.payload }));
    }
  }, names);
  assert.ok(!("thrown" in r), JSON.stringify(r));
}

async function recordedEvents(app, { until, timeout = 10000 } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const events = await app.exec(() => window.__updateEvents);
    if (!until || events.some((e) => e.event === until) || Date.now() > end) return events;
    await sleep(100);
  }
}

test(
  "the automatic check 3 s after start is refused on Linux and recorded, and not repeated within the interval",
  { timeout: 120000 },
  withApp(async (app, t) => {
    await app.mainWindow();
    await recordUpdateEvents(app);
    // On a loaded machine the page may listen only after the check has run;
    // its events are then gone, and only what it stored can be read.
    const stateFile = path.join(updatesDir(app), "state.json");
    const heard = !fs.existsSync(stateFile) || readJson(stateFile).status === "idle";
    const events = await recordedEvents(app, { until: "update://auto-check-error" });
    if (heard) {
      assert.deepEqual(
        events.map((e) => e.event),
        ["update://checking", "update://checked", "update://auto-check-error"],
      );
      const [checking, checked, autoError] = events;
      assert.equal(checking.payload.status, "checking");
      assert.equal(checking.payload.lastError, null);
      assert.equal(checking.payload.installKind, "unknown");
      assert.equal(checked.payload.status, "failed");
      assert.equal(checked.payload.installKind, "unknown");
      assert.deepEqual(autoError.payload, UNSUPPORTED);
    } else {
      t.diagnostic("the automatic check ran before the page listened: its events were not heard");
    }

    const state = readJson(path.join(updatesDir(app), "state.json"));
    assert.equal(state.status, "failed");
    assert.equal(state.lastError.code, "updatePlatformUnsupported");
    assert.equal(state.lastError.action, "useSupportedInstall");
    const settings = readJson(path.join(updatesDir(app), "settings.json"));
    assert.ok(settings.lastAutoCheckAt, JSON.stringify(settings));

    // The next polls find the check done within its interval.
    await sleep(65000);
    assert.equal((await recordedEvents(app)).length, heard ? 3 : 0);
    assert.deepEqual(readJson(path.join(updatesDir(app), "settings.json")), settings);
  }),
);

test(
  "update commands answer what Linux allows, and an install asks every listening page to save first",
  withApp(async (app) => {
    await app.mainWindow();
    // Let the automatic check finish so it does not hold the task slot.
    const settingsFile = path.join(updatesDir(app), "settings.json");
    for (let i = 0; i < 100 && !(fs.existsSync(settingsFile) && readJson(settingsFile).lastAutoCheckAt); i++) {
      await sleep(100);
    }
    await sleep(300);
    await recordUpdateEvents(app, [...UPDATE_EVENTS, "update://prepare-install"]);

    const check = await app.invoke("update_check", { manual: true });
    assert.equal(check.ok, false);
    assert.deepEqual(check.error, { code: "updatePlatformUnsupported", message: UNSUPPORTED.message });
    const afterCheck = await recordedEvents(app, { until: "update://error" });
    assert.deepEqual(afterCheck.map((e) => e.event), ["update://checking", "update://checked", "update://error"]);
    assert.deepEqual(afterCheck[2].payload, { ...UNSUPPORTED, action: "useSupportedInstall" });

    const cancel = await app.invoke("update_cancel");
    assert.deepEqual(cancel, {
      ok: false,
      error: { code: "updateCancelUnavailable", message: "当前没有可取消的更新任务" },
    });

    const download = await app.invoke("update_download", { source: " GitHub " });
    assert.deepEqual(download, {
      ok: false,
      error: { code: "updateDownloadSourceInvalid", message: "无效的下载源参数", details: { source: " GitHub " } },
    });

    const install = await app.invoke("update_install");
    assert.equal(install.ok, false);
    assert.equal(install.error.code, "updateInstallNotReady");
    const afterInstall = (await recordedEvents(app, { until: "update://error" })).slice(3);
    assert.deepEqual(afterInstall.map((e) => e.event), ["update://prepare-install", "update://error"]);
    assert.match(afterInstall[0].payload.requestId, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    assert.equal(afterInstall[1].payload.code, "updateInstallNotReady");
    assert.equal(afterInstall[1].payload.action, "retryInstall");

    // The application goes on running.
    await sleep(1000);
    const status = await app.invoke("update_status");
    assert.equal(status.ok, true);
    assert.equal(status.value.status, "failed");
    assert.equal(status.value.installKind, "unknown");
  }),
);

test(
  "an updates directory that cannot be prepared costs one line on standard error, and the start and the update commands go on",
  withApp(
    async (app) => {
      await app.mainWindow();
      const cancel = await app.invoke("update_cancel");
      assert.deepEqual(cancel, {
        ok: false,
        error: { code: "updateCancelUnavailable", message: "当前没有可取消的更新任务" },
      });
      const lines = app.driverLog.split("\n").filter((l) => l.includes("failed to initialize updater infrastructure"));
      assert.equal(lines.length, 1, app.driverLog);
      assert.match(lines[0], /^failed to initialize updater infrastructure: \S/);
    },
    {
      // A file where the updates directory belongs.
      before: (app) => fs.writeFileSync(updatesDir(app), "not a directory"),
    },
  ),
);

test(
  "a configuration the note store cannot read stops no set-up step before the desktop's, which ends the start",
  withApp(
    async (app) => {
      await dismissStartFailure(app);
      assert.equal(await app.exited, 1, app.driverLog);
      // The updater was made and initialised before the desktop gave up.
      for (const dir of ["downloads", "staging", "logs"]) {
        assert.ok(fs.statSync(path.join(updatesDir(app), dir)).isDirectory(), dir);
      }
      assert.doesNotMatch(app.driverLog, /failed to initialize updater infrastructure/);
      assert.match(app.driverLog, /setup failed: json: /);
    },
    {
      plain: true,
      before: (app) => fs.writeFileSync(path.join(app.dirs.config, "config.json"), '{"locale": "en-US"}'),
    },
  ),
);
