import assert from "node:assert/strict";
import fs from "node:fs";
import { test } from "node:test";
import { withApp } from "./lib/harness.mjs";

test(
  "the main window starts frameless at 1180x760 titled 青简 from empty directories",
  withApp(async (app) => {
    await app.mainWindow();
    // The directories were empty at start; the page's first configuration
    // read leaves the default configuration behind.
    const file = `${app.dirs.config}/config.json`;
    for (let i = 0; i < 100 && !fs.existsSync(file); i++) await new Promise((r) => setTimeout(r, 50));
    const config = JSON.parse(fs.readFileSync(file, "utf8"));
    assert.equal(config.globalShortcut, "Ctrl+Space");
    assert.equal(config.dataDir, app.dirs.data);
    assert.equal(await app.exec("return window.__QUIREPAD__.label"), "main");
    assert.equal(await app.session.title(), "青简");

    const ask = async (cmd) => {
      const r = await app.invoke(cmd);
      assert.ok(r.ok, `${cmd}: ${JSON.stringify(r.error)}`);
      return r.value;
    };
    assert.equal(await ask("plugin:window|title"), "青简");
    assert.equal(await ask("plugin:window|is_decorated"), false);
    assert.equal(await ask("plugin:window|is_visible"), true);
    const scale = await ask("plugin:window|scale_factor");
    assert.deepEqual(await ask("plugin:window|inner_size"), { width: 1180 * scale, height: 760 * scale });
    const rect = await app.session.windowRect();
    assert.equal(rect.width, 1180);
    assert.equal(rect.height, 760);
    assert.equal(await ask("plugin:app|version"), "1.0.4");
  }),
);

test(
  "a start with --silent leaves the main window hidden",
  withApp(
    async (app) => {
      await app.mainWindow();
      const r = await app.invoke("plugin:window|is_visible");
      assert.deepEqual(r, { ok: true, value: false });
    },
    { args: ["--silent"] },
  ),
);
