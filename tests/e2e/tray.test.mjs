import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { promisify } from "node:util";
import { keysInto, startFailureBox, startWatcher, trayClick, trayRead, visibleWindows, xdotool } from "./lib/desktop.mjs";
import { APP, withApp } from "./lib/harness.mjs";
import { sleep, waitFor } from "./lib/mainwin.mjs";

const run = promisify(execFile);

const entries = (item) =>
  item.menu.map((e) => (e.type === "separator" ? "---" : e.toggleType ? `${e.label} [${e.toggleState}]` : e.label));

function config(app) {
  return JSON.parse(fs.readFileSync(path.join(app.dirs.config, "config.json"), "utf8"));
}

test(
  "the tray item shows when a host appears, its menu follows the configuration and the locale",
  withApp(async (app) => {
    await app.mainWindow();
    // The host starts after the application: the item registers then.
    const watcher = await startWatcher(app);
    const item = await watcher.item();
    let read = await trayRead(app, item);
    assert.equal(read.Title, "青简");
    assert.equal(read.Status, "Active");
    assert.deepEqual(entries(read), ["打开主窗口", "快速记录", "关闭到托盘 [1]", "开机自启动 [0]", "---", "退出"]);
    assert.ok(read.menu.every((e) => e.enabled && e.visible));
    const iconDir = fs.statSync(read.IconThemePath);
    assert.equal(iconDir.mode & 0o777, 0o700);
    assert.ok(fs.statSync(path.join(read.IconThemePath, `${read.IconName}.png`)).size > 0);

    // Clicking the toggle stores the setting and tells every page.
    await app.execAsync(async () => {
      window.__configs = [];
      await window.__QUIREPAD__.listen("config-changed", (e) => window.__configs.push(e.payload));
    });
    await trayClick(app, item, "关闭到托盘");
    const announced = await waitFor(() => app.exec("return window.__configs[0]"), "config-changed");
    assert.equal(announced.closeToTray, false);
    assert.equal(config(app).closeToTray, false);
    await waitFor(async () => entries(await trayRead(app, item))[2] === "关闭到托盘 [0]", "the mark to follow");

    for (const [locale, title, want] of [
      ["en-US", "Tamsel Quirepad", ["Open Main Window", "Quick Note", "Close to Tray [0]", "Launch on Startup [0]", "---", "Quit"]],
      ["zh-HK", "青簡", ["打開主視窗", "快速便箋", "關閉到系統匣 [0]", "開機自啟 [0]", "---", "退出"]],
    ]) {
      const saved = await app.invoke("config_save", { config: { ...config(app), locale } });
      assert.ok(saved.ok, JSON.stringify(saved.error));
      // The host reads the new menu once the library has published it.
      await waitFor(async () => {
        read = await trayRead(app, item);
        return JSON.stringify(entries(read)) === JSON.stringify(want) && read.Title === title;
      }, `the ${locale} menu`);
    }
  }),
);

test(
  "the autostart toggle writes a valid entry for this executable and removes it again",
  withApp(async (app) => {
    await app.mainWindow();
    const item = await (await startWatcher(app)).item();
    const entry = path.join(app.dirs.home, ".config", "autostart", "tamsel-quirepad.desktop");
    assert.equal(fs.existsSync(entry), false);

    await trayClick(app, item, "开机自启动");
    await waitFor(() => fs.existsSync(entry), "the autostart entry");
    const text = fs.readFileSync(entry, "utf8");
    assert.match(text, /^Type=Application$/m);
    assert.match(text, /^X-GNOME-Autostart-enabled=true$/m);
    assert.equal(text.match(/^Exec=(.*)$/m)[1], `"${fs.realpathSync(APP)}" --silent`);
    await run("desktop-file-validate", [entry]);  // throws on any complaint
    await waitFor(() => config(app).autostart === true, "autostart stored");
    await waitFor(async () => entries(await trayRead(app, item))[3] === "开机自启动 [1]", "the mark on");

    // Removed outside the application: the next menu shows it off.
    fs.rmSync(entry);
    await app.invoke("config_save", { config: { ...config(app), theme: "dark" } });
    await waitFor(async () => entries(await trayRead(app, item))[3] === "开机自启动 [0]", "the mark off");
    // The toggle follows the stored setting, which is still on.
    await trayClick(app, item, "开机自启动");
    await waitFor(() => config(app).autostart === false, "autostart stored off");
    assert.equal(fs.existsSync(entry), false);
  }),
);

test(
  "a toggle whose action fails keeps its true mark and the stored setting",
  withApp(
    async (app) => {
      await app.mainWindow();
      const item = await (await startWatcher(app)).item();
      await trayClick(app, item, "开机自启动");
      await waitFor(() => app.driverLog.includes('failed to handle tray menu event MenuId("toggle-autostart"): '), "the report");
      assert.equal(config(app).autostart, false);
      assert.equal(entries(await trayRead(app, item))[3], "开机自启动 [0]");
    },
    {
      // A file where the autostart folder belongs: the entry cannot be written.
      before: (app) => {
        fs.mkdirSync(path.join(app.dirs.home, ".config"), { recursive: true });
        fs.writeFileSync(path.join(app.dirs.home, ".config", "autostart"), "");
      },
    },
  ),
);

test(
  "a silent start keeps the main window unmapped but has the tray item and the standby notepads; the menu opens both",
  withApp(
    async (app) => {
      await app.mainWindow();
      const item = await (await startWatcher(app)).item();
      assert.equal(entries(await trayRead(app, item)).at(-1), "退出");
      const labels = async () => (await app.invoke("plugin:window|get_all_windows")).value;
      await waitFor(async () => (await labels()).filter((l) => l.startsWith("notepad-")).length === 2, "two standby notepads");
      assert.deepEqual(await visibleWindows(app, "青简"), []);
      assert.deepEqual(await visibleWindows(app, "青简便签"), []);

      // The menu's first two entries bring up a quick notepad and the main window.
      await trayClick(app, item, "快速记录");
      await waitFor(async () => (await visibleWindows(app, "青简便签")).length === 1, "a quick notepad");
      await trayClick(app, item, "打开主窗口");
      await waitFor(async () => (await visibleWindows(app, "青简")).length === 1, "the main window");
    },
    { args: ["--silent"] },
  ),
);

test(
  "Quit from the tray ends the process with 0 after the pages saved",
  withApp(
    async (app) => {
      const item = await (await startWatcher(app)).item();
      await trayClick(app, item, "退出");
      assert.equal(await app.exited, 0, app.driverLog);
    },
    { plain: true, args: ["--silent"] },
  ),
);

// Logout while the box waits for its click: the start ends there and then,
// as the box itself would end it.
for (const signal of ["SIGTERM", "SIGINT", "SIGHUP"]) {
  test(
    `${signal} while the message of a failed start is shown ends the process at once with 1`,
    withApp(
      async (app) => {
        await startFailureBox(app);
        const sent = Date.now();
        app.process.kill(signal);
        const status = await Promise.race([app.exited, sleep(2000).then(() => "still running")]);
        assert.equal(status, 1, `${Date.now() - sent} ms after ${signal}: ${app.driverLog}`);
      },
      {
        plain: true,
        before: (app) => fs.writeFileSync(path.join(app.dirs.config, "config.json"), "{"),
      },
    ),
  );
}

// The text of the focused, selected label of a message box: GTK puts it in
// the PRIMARY selection.
async function selectedText(app) {
  try {
    const { stdout } = await run("xclip", ["-o", "-selection", "primary"], { env: app.environment() });
    return stdout;
  } catch {
    return "";
  }
}

for (const [what, content, close] of [
  ["a broken file, the box closed with Escape", '{"locale": "en-US", 3: 1}', ["Escape"]],
  ["an empty file, the box closed by the window manager", "", ["alt+F4"]],
]) {
  test(
    `an unreadable configuration (${what}) ends the start at the tray with a message naming the file, which stays as it was`,
    withApp(
      async (app) => {
        const file = path.join(app.dirs.config, "config.json");
        const box = await startFailureBox(app);
        assert.equal(await Promise.race([app.exited, sleep(500).then(() => "running")]), "running");
        await xdotool(app, "windowactivate", "--sync", box);
        // Tab moves through the box's selectable lines; each is selected as it gets the focus.
        const lines = [];
        for (let i = 0; i < 2; i++) {
          await xdotool(app, "key", "Tab");
          lines.push(await waitFor(async () => {
            const t = await selectedText(app);
            return t && t !== lines.at(-1) ? t : null;
          }, `line ${i + 1} of the message`));
        }
        assert.equal(lines[0], "青简无法启动");
        assert.ok(lines[1].startsWith(`json: ${file}: `) && lines[1].length > `json: ${file}: `.length, lines[1]);
        // Started again meanwhile (nothing seemed to happen): the box stays the only window.
        assert.equal((await app.launchAgain([])).code, 0);
        await sleep(1500);
        assert.deepEqual(await visibleWindows(app, "青简"), [box]);
        await keysInto(app, box, ...close);
        assert.equal(await app.exited, 1, app.driverLog);
        assert.ok(app.driverLog.includes(`setup failed: json: ${file}: `), app.driverLog);
        assert.doesNotMatch(app.driverLog, /autostart|快捷键/);
        assert.equal(fs.readFileSync(file, "utf8"), content);
      },
      {
        plain: true,
        before: (app) => fs.writeFileSync(path.join(app.dirs.config, "config.json"), content),
      },
    ),
  );
}
