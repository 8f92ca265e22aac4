import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { altF4 } from "./lib/desktop.mjs";
import { App, withApp } from "./lib/harness.mjs";
import { geometry, isViewable, roleOf, watchClientList, windowProperties, windowsWithRole } from "./lib/x11.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const UUID_LABEL = /^notepad-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

async function eventually(read, check, what, timeout = 10000) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    last = await read();
    if (check(last)) return last;
    if (Date.now() > end) assert.fail(`${what}: last seen ${JSON.stringify(last)}`);
    await sleep(50);
  }
}

async function ok(app, cmd, args) {
  const r = await app.invoke(cmd, args);
  assert.ok(r.ok, `${cmd}: ${JSON.stringify(r.error)}`);
  return r.value;
}

const labels = async (app) => ok(app, "plugin:window|get_all_windows");

// From the main page: records every payload of `event` in window.__seen[event]
// from now on (listening once, however often it is called).
async function record(app, event) {
  await app.execAsync(async (name) => {
    window.__seen = window.__seen || {};
    const listening = name in window.__seen;
    window.__seen[name] = [];
    if (!listening) await window.__QUIREPAD__.listen(name, (e) => window.__seen[name].push(e.payload));
  }, event);
}
const seen = (app, event) => app.exec((name) => window.__seen[name], event);

async function standbyLabels(app) {
  const all = await eventually(
    () => labels(app),
    (l) => l.filter((x) => x.startsWith("notepad-")).length >= 2,
    "two standby notepads",
  );
  return all.filter((x) => x.startsWith("notepad-"));
}

// Hands out a standby notepad from the main page and gives the call's
// answer, the X window that was mapped and the times of both.
async function timedHandOut(app) {
  const spy = watchClientList(app.env);
  try {
    await spy.ready;
    const answer = await app.execAsync(() => {
      window.__t0 = Date.now();
      return window.__QUIREPAD__.invoke("open_notepad_window", { noteId: null, bounds: null });
    });
    const t0 = await app.exec("return window.__t0");
    const added = await eventually(() => spy.added(t0), (a) => a.length > 0, "a notepad mapped", 5000);
    const [{ id: xid, time: mappedAt }] = added;
    return { answer, xid, mappedAt, t0 };
  } finally {
    spy.stop();
  }
}

test(
  "a quick note comes from a hidden standby window at once and goes back to the pool",
  withApp(async (app) => {
    await app.mainWindow();
    let standby = await standbyLabels(app);
    for (const label of standby) {
      assert.match(label, UUID_LABEL);
      assert.equal(await ok(app, "plugin:window|is_visible", { label }), false, label);
      await app.window(label);
      assert.equal(await app.exec("return location.pathname + location.search"), "/index.html?view=notepad&standby=1");
    }
    await app.mainWindow();

    // The hand-out is timed from the call in the page to the window manager
    // taking the window over as it is mapped. A loaded machine can stall
    // any single try, so the best of three real hand-outs counts; a slow one
    // goes back to a full pool before the next.
    let answer, xid, mappedAt, t0;
    for (let attempt = 1; ; attempt++) {
      await record(app, "notepad:activate");
      // Ready pages only join the pool; give both time to listen.
      await sleep(500);
      ({ answer, xid, mappedAt, t0 } = await timedHandOut(app));
      if (mappedAt - t0 < 100 || attempt === 3) break;
      const slow = roleOf(app.env, xid);
      assert.equal(await ok(app, "recycle_notepad_window", { label: slow }), null);
      standby = await eventually(
        () => labels(app),
        (l) => l.filter((x) => x.startsWith("notepad-")).length === 2,
        "two standby notepads again",
      ).then((l) => l.filter((x) => x.startsWith("notepad-")));
    }
    assert.ok(mappedAt - t0 < 100, `mapped ${mappedAt - t0} ms after the call`);
    const mapped = roleOf(app.env, xid);
    assert.ok(standby.includes(mapped), `${mapped} is one of ${standby}`);
    assert.equal(answer.value, mapped, JSON.stringify(answer));
    assert.ok(isViewable(app.env, xid));
    assert.deepEqual(await seen(app, "notepad:activate"), [mapped]);

    const props = windowProperties(app.env, xid);
    assert.equal(props.name, "青简便签");
    assert.ok(props.state.includes("_NET_WM_STATE_ABOVE"), props.state.join());
    assert.ok(props.state.includes("_NET_WM_STATE_SKIP_TASKBAR"), props.state.join());
    assert.ok(props.undecorated, JSON.stringify(props));

    // Closing the pad hides it and remembers its size; the other standby
    // window was left for the next quick note, so no page was built and the
    // pad goes back to the pool.
    await ok(app, "plugin:window|set_size", { label: mapped, width: 300, height: 280 });
    await eventually(() => ok(app, "plugin:window|inner_size", { label: mapped }), (s) => s.width === 300, "resized");
    assert.equal(await ok(app, "recycle_notepad_window", { label: mapped }), null);
    assert.equal(await isViewable(app.env, xid), false);
    assert.deepEqual((await labels(app)).filter((x) => x.startsWith("notepad-")).sort(), [...standby].sort());
    const config = JSON.parse(fs.readFileSync(path.join(app.dirs.config, "config.json"), "utf8"));
    assert.deepEqual([config.surfaceWidth, config.surfaceHeight], [300, 280]);

    for (const label of ["tile-x", "main", "notepad"]) {
      const refused = await app.invoke("recycle_notepad_window", { label });
      assert.equal(refused.ok, false, label);
      assert.equal(refused.error.code, "invalidPayload");
    }
    assert.equal(await ok(app, "plugin:window|is_visible", { label: "main" }), true);

    // The title follows the language at the next hand-out.
    const stored = await ok(app, "config_get");
    await ok(app, "config_save", { config: { ...stored, locale: "en-US" } });
    const next = await ok(app, "open_notepad_window", {});
    const nextId = await eventually(() => windowsWithRole(app.env, next, { onlyVisible: true })[0], Boolean, "shown");
    assert.equal(windowProperties(app.env, nextId).name, "Tamsel Quirepad Quick Note");
  }),
);

test(
  "standby notepads paint once unseen and are handed out where the window manager places them",
  withApp(async (app) => {
    await app.mainWindow();
    const standby = await standbyLabels(app);
    // A window never shown has no X window: once each has one, unmapped
    // again, its page has painted off the screen.
    for (const l of standby) {
      await eventually(
        () => windowsWithRole(app.env, l),
        (ids) => ids.length > 0 && !ids.some((id) => isViewable(app.env, id)),
        `${l} painted unseen`,
      );
    }
    for (const l of standby) assert.equal(await ok(app, "plugin:window|is_visible", { label: l }), false, l);
    const label = await ok(app, "open_notepad_window", { noteId: null, bounds: null });
    assert.ok(standby.includes(label), `${label} is one of ${standby}`);
    const xid = await eventually(() => windowsWithRole(app.env, label, { onlyVisible: true })[0], Boolean, "the pad shown");
    const at = geometry(app.env, xid);
    assert.ok(at.x >= 0 && at.y >= 0 && at.x + at.width <= 1920 && at.y + at.height <= 1080, JSON.stringify(at));
    assert.deepEqual([at.width, at.height], [260, 260]);
    assert.equal(await ok(app, "plugin:window|is_visible", { label }), true);
  }),
);

test(
  "a pinned note's tile opens on top and closes again",
  withApp(async (app) => {
    await app.mainWindow();
    await record(app, "tile-window-closed");
    const noteId = "n 1&x";
    assert.equal(await ok(app, "toggle_tile_window", { noteId }), true);
    const label = (await labels(app)).find((l) => l.startsWith("tile-"));
    assert.match(label, /^tile-n-1-x-[0-9a-f]{12}$/);
    await app.window(label);
    assert.equal(await app.exec("return location.search"), "?view=tile&noteId=n%201%26x");
    const id = await eventually(() => windowsWithRole(app.env, label, { onlyVisible: true })[0], Boolean, "tile shown");
    const props = windowProperties(app.env, id);
    assert.equal(props.name, "青简磁贴");
    assert.ok(props.state.includes("_NET_WM_STATE_ABOVE"), props.state.join());

    await app.mainWindow();
    assert.equal(await ok(app, "toggle_tile_window", { noteId }), false);
    await eventually(() => seen(app, "tile-window-closed"), (s) => s.length === 1, "tile-window-closed");
    assert.deepEqual(await seen(app, "tile-window-closed"), [label.slice("tile-".length)]);
    assert.ok(!(await labels(app)).includes(label));
  }),
);

test(
  "a notepad sends its note to the main window, which comes out of the tray",
  withApp(async (app) => {
    await app.mainWindow();
    await record(app, "open-note");
    await ok(app, "plugin:window|hide");
    const pad = await ok(app, "open_notepad_window", { noteId: "n-42" });
    assert.equal(pad, "notepad-n-42");
    await app.window(pad);
    assert.equal(await ok(app, "open_note_in_editor", { noteId: "n-42" }), null);
    await app.mainWindow();
    assert.equal(await ok(app, "plugin:window|is_visible"), true);
    await eventually(() => seen(app, "open-note"), (s) => s.length === 1, "open-note");
    assert.deepEqual(await seen(app, "open-note"), ["n-42"]);
  }),
);

test("closing the main window hides it to the tray, or ends the application with 0", async () => {
  const app = new App();
  try {
    await app.startPlain();
    const main = async () =>
      eventually(() => windowsWithRole(app.env, "main", { onlyVisible: true })[0], Boolean, "main shown", 20000);
    // The window manager's close, as the user's Alt+F4 asks for it; the
    // manager closes the window that has the focus, which a loaded machine
    // may give it late, so the key is pressed again until `done`.
    const closeUntil = async (id, done, what) => {
      for (let attempt = 0; attempt < 5; attempt++) {
        // Through the shared runner, which falls back to asking the X server
        // for the focus when the manager's list of what it supports reads
        // empty, as it may for a while on a loaded machine: a refused
        // activation would otherwise take the key with it, every time.
        try {
          await altF4(app, id);
        } catch {}  // the window may have gone with the press before
        for (let i = 0; i < 20; i++) {
          if (await done()) return;
          await sleep(100);
        }
      }
      assert.fail(`${what} after Alt+F4`);
    };

    let id = await main();
    await closeUntil(id, () => !isViewable(app.env, id), "main hidden");
    await sleep(500);
    assert.equal(app.process.exitCode, null, app.driverLog);

    const file = path.join(app.dirs.config, "config.json");
    const config = JSON.parse(fs.readFileSync(file, "utf8"));
    fs.writeFileSync(file, JSON.stringify({ ...config, closeToTray: false }, null, 2));
    const again = await app.launchAgain([]);
    assert.equal(again.code, 0, again.out);
    id = await main();
    let code = null;
    app.exited.then((c) => (code = c));
    await closeUntil(id, () => code !== null, "the application ended");
    assert.equal(code, 0, app.driverLog);
  } finally {
    await app.stop();
  }
});
