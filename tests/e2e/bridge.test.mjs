import assert from "node:assert/strict";
import { test } from "node:test";
import { withApp } from "./lib/harness.mjs";

test(
  "application commands reach the dispatcher and their answers come back",
  withApp(async (app) => {
    await app.mainWindow();
    assert.deepEqual(await app.invoke("app_name"), { ok: true, value: "青简" });
    assert.deepEqual(await app.invoke("notes_list"), { ok: true, value: [] });
    assert.deepEqual(await app.invoke("no_such_command"), { ok: false, error: "command no_such_command not found" });
    // Raw bodies travel with their headers: the store is asked about the note they name.
    const raw = await app.execAsync(() =>
      window.__QUIREPAD__.invoke("images_save", new Uint8Array([1, 2, 3]), {
        headers: { "X-Note-Id": "nobody", "x-image-ext": "png" },
      }),
    );
    assert.equal(raw.thrown?.code, "noteNotFound", JSON.stringify(raw));
    assert.equal(raw.thrown?.details?.noteId, "nobody");
  }),
);

test(
  "framework commands go through the grant table",
  withApp(async (app) => {
    await app.mainWindow();
    assert.deepEqual(await app.invoke("plugin:window|maximize"), {
      ok: false,
      error: "Command plugin:window|maximize not allowed by ACL",
    });
    assert.deepEqual(await app.invoke("plugin:global-shortcut|register", { shortcut: "Ctrl+K" }), {
      ok: false,
      error: "Command plugin:global-shortcut|register not allowed by ACL",
    });
    assert.equal((await app.invoke("plugin:window|is_maximized")).value, false);
    const notBacked = await app.invoke("plugin:menu|new");
    assert.equal(notBacked.ok, false);
    assert.match(notBacked.error, /not supported/);
    const argError = await app.invoke("plugin:window|set_always_on_top", {});
    assert.match(argError.error, /invalid args `value` for command `plugin:window\|set_always_on_top`/);
    const file = await app.invoke("plugin:opener|open_url", { url: "file:///etc/passwd" });
    assert.deepEqual(file, { ok: false, error: "Not allowed to open url file:///etc/passwd" });
  }),
);

test(
  "events emitted natively and by the page arrive in order",
  withApp(async (app) => {
    await app.mainWindow();
    const got = await app.execAsync(async () => {
      const seen = [];
      const stop = await window.__QUIREPAD__.listen("config-changed", (e) => seen.push([e.event, e.payload.fontSize]));
      const echo = [];
      await window.__QUIREPAD__.listen("page-said", (e) => echo.push(e.payload));
      const config = await window.__QUIREPAD__.invoke("config_get");
      for (let i = 10; i < 15; i++) await window.__QUIREPAD__.invoke("config_save", { config: { ...config, fontSize: i } });
      await window.__QUIREPAD__.emit("page-said", { hello: 1 });
      await window.__QUIREPAD__.emitTo("main", "page-said", { hello: 2 });
      await window.__QUIREPAD__.emitTo("nobody", "page-said", { hello: 3 });
      await new Promise((r) => setTimeout(r, 300));
      stop();
      await window.__QUIREPAD__.invoke("config_save", { config: { ...config, fontSize: 20 } });
      await new Promise((r) => setTimeout(r, 200));
      return { seen, echo };
    });
    assert.deepEqual(got.value.seen, [10, 11, 12, 13, 14].map((i) => ["config-changed", i]));
    assert.deepEqual(got.value.echo, [{ hello: 1 }, { hello: 2 }]);
  }),
);
