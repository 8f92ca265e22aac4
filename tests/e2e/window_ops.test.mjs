import assert from "node:assert/strict";
import { test } from "node:test";
import { withApp } from "./lib/harness.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

test(
  "the page's window operations act on its own window",
  withApp(async (app) => {
    await app.mainWindow();
    const ok = async (cmd, args) => {
      const r = await app.invoke(cmd, args);
      assert.ok(r.ok, `${cmd}: ${JSON.stringify(r.error)}`);
      return r.value;
    };
    const until = async (cmd, want) => {
      let got;
      for (let i = 0; i < 50; i++) {
        got = await ok(cmd);
        if (JSON.stringify(got) === JSON.stringify(want)) return;
        await sleep(100);
      }
      assert.deepEqual(got, want, cmd);
    };

    await ok("plugin:window|set_always_on_top", { value: true });
    assert.equal(await ok("plugin:window|is_always_on_top"), true);

    const scale = await ok("plugin:window|scale_factor");
    await ok("plugin:window|set_size", { width: 1000 * scale, height: 700 * scale });
    await until("plugin:window|inner_size", { width: 1000 * scale, height: 700 * scale });
    // The minimum inner size holds.
    await ok("plugin:window|set_size", { width: 100, height: 100 });
    await until("plugin:window|inner_size", { width: 900 * scale, height: 620 * scale });

    // The page hears its own resizes.
    const resized = await app.execAsync(async (s) => {
      const seen = [];
      await window.__QUIREPAD__.listen("window://resized", (e) => seen.push(e.payload));
      await window.__QUIREPAD__.invoke("plugin:window|set_size", { width: 1100 * s, height: 720 * s });
      for (let i = 0; i < 50 && seen.length === 0; i++) await new Promise((r) => setTimeout(r, 100));
      return seen.at(-1);
    }, scale);
    assert.deepEqual(resized.value, { width: 1100 * scale, height: 720 * scale });

    await ok("plugin:window|toggle_maximize");
    await until("plugin:window|is_maximized", true);
    await ok("plugin:window|toggle_maximize");
    await until("plugin:window|is_maximized", false);

    await ok("plugin:window|hide");
    await until("plugin:window|is_visible", false);
    await ok("plugin:window|show");
    await until("plugin:window|is_visible", true);
  }),
);

test(
  "clipboard text goes out and comes back",
  withApp(async (app) => {
    await app.mainWindow();
    assert.deepEqual(await app.invoke("plugin:clipboard-manager|write_text", { text: "青简 clip" }), {
      ok: true,
      value: null,
    });
    assert.deepEqual(await app.invoke("plugin:clipboard-manager|read_text"), { ok: true, value: "青简 clip" });
  }),
);

test(
  "the page cannot leave our origin or open windows of its own",
  withApp(async (app) => {
    await app.mainWindow();
    const r = await app.execAsync(async () => {
      const opened = window.open("app://localhost/index.html?view=notepad");
      location.href = "https://example.org/";
      await new Promise((res) => setTimeout(res, 500));
      return { opened: opened === null, origin: location.origin };
    });
    assert.deepEqual(r.value, { opened: true, origin: "app://localhost" });
    // Besides the main window only the hidden standby notepads exist.
    const labels = (await app.invoke("plugin:window|get_all_windows")).value;
    const standby = /^notepad-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
    assert.deepEqual(labels.filter((l) => l !== "main" && !standby.test(l)), [], labels.join());
    for (const label of labels.filter((l) => l !== "main")) {
      assert.equal((await app.invoke("plugin:window|is_visible", { label })).value, false, label);
    }
  }),
);
