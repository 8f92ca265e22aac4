// Nothing typed is lost when the application or one of its windows is
// ended from outside: the window manager's close (Alt+F4 through XTest),
// signals sent to the process, and save rounds that fail on a data folder
// that refuses writes, also while an install waits for the pages.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { altF4, clipboardOwner, startWatcher, trayClick, visibleWindows, xdotool } from "./lib/desktop.mjs";
import { APP, withApp } from "./lib/harness.mjs";
import { caretAtBodyEnd, closeWithAltF4, createNote, deleteFromMenu, keyboardIn, onScreen, openNote, pointerClick, ready, reloadWithConfig, sel, sleep, text, toasts, waitFor } from "./lib/mainwin.mjs";
import { appPid } from "./lib/procs.mjs";
import { ok, padOn, quickNote, storedNotes } from "./lib/surface.mjs";
import { transientsOf, windowsWithRole } from "./lib/x11.mjs";

const texts = (app) => storedNotes(app).map((n) => n.text).sort();
const surfaceBody = (app) => app.exec(() => document.querySelector('[data-testid="surface-body"]')?.value);
const editorBody = (app) => app.exec(() => document.querySelector('[data-testid="editor-body"]')?.value);

// A note "kept" open in the main window, and the tray item as a host sees it.
async function keptNoteAndTray(app, saved = undefined) {
  await ready(app);
  const note = await createNote(app, "", "kept");
  await openNote(app, note.id, saved);
  return (await startWatcher(app)).item();
}

// The data folder refuses every write: immutable for root, who passes
// permission bits, and without write permission for anyone else.
function makeReadOnly(dir, on) {
  if (process.getuid() === 0) {
    execFileSync("chattr", ["-R", on ? "+i" : "-i", dir]);
  } else {
    execFileSync("chmod", ["-R", on ? "a-w" : "u+w", dir]);
  }
}

async function withReadOnlyData(app, body) {
  makeReadOnly(app.dirs.data, true);
  try {
    await body();
  } finally {
    makeReadOnly(app.dirs.data, false);
  }
}

for (const autosave of [true, false]) {
test(
  `Alt+F4 right after typing into a quick note and into a tile leaves each text on disk once, with their autosave ${autosave ? "on" : "off"}`,
  withApp(async (app) => {
    await ready(app);
    if (!autosave) {
      const config = await ok(app, "config_get");
      await ok(app, "config_save", { config: { ...config, noteSurfaceAutoSave: false } });
    }
    const pad = await quickNote(app);
    const padWindow = await onScreen(app.env, pad);
    // Pressed as soon as the text shows, long before the autosave is due.
    await xdotool(app, "type", "--delay", "20", "pad text");
    await waitFor(async () => (await surfaceBody(app)) === "pad text", "the pad's keys");
    await closeWithAltF4(app, pad, "the pad to go", padWindow);
    await waitFor(() => texts(app).includes("pad text"), "the pad's text on disk");

    // A tile, switched to its pad by a double-click, typed into and closed.
    await app.mainWindow();
    const config = await ok(app, "config_get");
    await ok(app, "config_save", { config: { ...config, tileDoubleClickToEdit: true } });
    const note = await createNote(app, "", "pinned");
    assert.equal(await ok(app, "toggle_tile_window", { noteId: note.id }), true);
    const tile = `tile-${note.id}`;
    await app.window(tile);
    await waitFor(() => app.exec(() => !!document.querySelector('[data-testid="tile-card"]')), "the tile card");
    await waitFor(() => windowsWithRole(app.env, tile, { onlyVisible: true }).length === 1, "the tile shown");
    await pointerClick(app, tile, sel("tile-card"), 2);
    await waitFor(() => app.exec(() => !!document.querySelector('[data-testid="surface-body"]')), "the tile's pad");
    await pointerClick(app, tile, sel("surface-body"));
    await keyboardIn(app, "surface-body", "the tile's body to have the keyboard");
    const tileWindow = await onScreen(app.env, tile);
    await xdotool(app, "key", "ctrl+End", "type", "--delay", "20", " more");
    await waitFor(async () => (await surfaceBody(app)) === "pinned more", "the tile's keys");
    await closeWithAltF4(app, tile, "the tile to go", tileWindow);
    await waitFor(() => texts(app).includes("pinned more"), "the tile's text on disk");

    // Once each: no second note from an autosave that was still due.
    await sleep(2000);
    assert.deepEqual(texts(app), ["pad text", "pinned more"]);
  }),
);
}

// The driver starts the application through a wrapper that writes down its
// exit status, which the driver, its parent, never reports.
const exitStatusFile = (app) => path.join(app.dirs.root, "exit-status");
const keepingExitStatus = {
  binary: new URL("./lib/exit_status.sh", import.meta.url).pathname,
  before: (app) => app.prepare({ env: { QP_WRAPPED_APP: APP, QP_EXIT_STATUS: exitStatusFile(app) } }),
};

// "quick" typed into a new quick note, then " typed" at the end of the note
// open in the main editor, which then reads `editor`.
async function typeInPadAndEditor(app, editor) {
  // Away from the main window's editor, which is clicked next.
  await quickNote(app, { x: 1640, y: 780, width: 260, height: 260 });
  await xdotool(app, "type", "--delay", "20", "quick");
  await waitFor(async () => (await surfaceBody(app)) === "quick", "the pad's keys");
  await app.mainWindow();
  await caretAtBodyEnd(app);
  await xdotool(app, "type", "--delay", "20", " typed");
  await waitFor(async () => (await editorBody(app)) === editor, "the keys in the editor");
}

// Logout and shutdown send SIGTERM, a closed terminal SIGHUP, Ctrl+C SIGINT.
for (const signal of ["SIGTERM", "SIGINT", "SIGHUP"]) {
  test(
    `${signal} right after typing in the main editor and in a quick note saves both, then the process ends with 0`,
    withApp(async (app) => {
      await ready(app);
      // Without its autosave the pad's text can reach the disk only through
      // the round the signal starts.
      const config = await ok(app, "config_get");
      await ok(app, "config_save", { config: { ...config, noteSurfaceAutoSave: false } });
      const note = await createNote(app, "", "main");
      await openNote(app, note.id);
      await typeInPadAndEditor(app, "main typed");
      process.kill(appPid(app), signal);
      await waitFor(() => fs.existsSync(exitStatusFile(app)), "the process to end", 45000);
      assert.equal(fs.readFileSync(exitStatusFile(app), "utf8").trim(), "0");
      assert.deepEqual(texts(app), ["main typed", "quick"]);
    }, keepingExitStatus),
  );
}

test(
  "SIGTERM while clipboard pictures are still read from an owner that trickles saves the typed text and ends with 0",
  withApp(async (app) => {
    await ready(app);
    // Without its autosave the editor's text can reach the disk only through
    // the round the signal starts.
    const config = await ok(app, "config_get");
    await ok(app, "config_save", { config: { ...config, noteAutoSave: false } });
    const note = await createNote(app, "", "main");
    await openNote(app, note.id);
    await caretAtBodyEnd(app);
    await xdotool(app, "type", "--delay", "20", " typed");
    await waitFor(async () => (await editorBody(app)) === "main typed", "the keys in the editor");

    const png = path.join(app.dirs.home, "slow.png");
    fs.writeFileSync(png, "slow");
    await clipboardOwner(app, { prefix: png, total: 1000, piece: 1, everyMs: 9000 });
    // More reads than the worker pool has threads, each given up for the next.
    for (let i = 0; i < 5; i++) await xdotool(app, "key", "ctrl+v");
    const listed = await Promise.race([app.invoke("notes_list", {}), sleep(5000).then(() => null)]);
    assert.ok(listed?.ok, `the list while the reads wait: ${JSON.stringify(listed)}`);
    assert.equal(await editorBody(app), "main typed");

    const sent = Date.now();
    process.kill(appPid(app), "SIGTERM");
    await waitFor(() => fs.existsSync(exitStatusFile(app)), "the process to end", 45000);
    assert.ok(Date.now() - sent < 15000, `ended ${Date.now() - sent} ms after the signal`);
    assert.equal(fs.readFileSync(exitStatusFile(app), "utf8").trim(), "0");
    assert.deepEqual(texts(app), ["main typed"]);
  }, keepingExitStatus),
);

test(
  "a quick note whose note is deleted in the main window keeps its typed text as a new note, closes with Alt+F4, and SIGTERM then ends the app",
  withApp(async (app) => {
    await ready(app);
    const config = await ok(app, "config_get");
    await ok(app, "config_save", { config: { ...config, noteSurfaceAutoSave: false } });
    const note = await createNote(app, "Plan", "draft");
    const pad = await padOn(app, note.id);
    await xdotool(app, "type", "--delay", "20", " typed");
    await waitFor(async () => (await surfaceBody(app)) === "draft typed", "the pad's keys");

    await deleteFromMenu(app, note.id);
    await waitFor(() => storedNotes(app).length === 0, "the note deleted");

    await app.window(pad);
    await closeWithAltF4(app, pad, "the pad to go");
    await waitFor(() => texts(app).includes("draft typed"), "the pad's text in a new note");
    const [kept] = storedNotes(app);
    assert.equal(kept.title, "Plan");

    process.kill(appPid(app), "SIGTERM");
    await waitFor(() => fs.existsSync(exitStatusFile(app)), "the process to end", 45000);
    assert.equal(fs.readFileSync(exitStatusFile(app), "utf8").trim(), "0");
    assert.deepEqual(texts(app), ["draft typed"]);
  }, keepingExitStatus),
);

// A page's own confirm holds its page still until it is answered: the
// round answers it, keeping everything, so each page can save. Neither
// editor saves by itself here.
for (const how of ["SIGTERM", "tray 退出"]) {
  test(
    `${how} while a question is open over the main window saves the main editor's and a quick note's text at once`,
    withApp(async (app) => {
      const item = await keptNoteAndTray(app);
      const config = await ok(app, "config_get");
      await ok(app, "config_save", { config: { ...config, noteAutoSave: false, noteSurfaceAutoSave: false } });
      await typeInPadAndEditor(app, "kept typed");

      await app.exec(() => setTimeout(() => (window.__answer = window.confirm("question")), 0));
      const main = windowsWithRole(app.env, "main", { onlyVisible: true })[0];
      await waitFor(() => transientsOf(app.env, main).length === 1, "the question over the main window");
      const started = Date.now();
      if (how === "SIGTERM") process.kill(appPid(app), "SIGTERM");
      else await trayClick(app, item, "退出");
      await waitFor(() => fs.existsSync(exitStatusFile(app)), "the process to end", 15000);
      assert.ok(Date.now() - started < 15000);
      assert.equal(fs.readFileSync(exitStatusFile(app), "utf8").trim(), "0");
      assert.deepEqual(texts(app), ["kept typed", "quick"]);
      assert.match(app.driverLog, /answered 1 open page question/);
    }, keepingExitStatus),
  );
}

// The window manager's close of one pad asks that pad's page alone.
test(
  "Alt+F4 on one of two quick notes holding typed text closes only that one",
  withApp(async (app) => {
    await ready(app);
    const first = await quickNote(app, { x: 100, y: 100, width: 260, height: 260 });
    await xdotool(app, "type", "--delay", "20", "first");
    await waitFor(async () => (await surfaceBody(app)) === "first", "the first pad's keys");
    const second = await quickNote(app, { x: 600, y: 100, width: 260, height: 260 });
    const secondWindow = await onScreen(app.env, second);
    await xdotool(app, "type", "--delay", "20", "second");
    await waitFor(async () => (await surfaceBody(app)) === "second", "the second pad's keys");
    await closeWithAltF4(app, second, "the second pad to go", secondWindow);
    await waitFor(() => texts(app).includes("second"), "the second pad's text on disk");
    // A close that asked every page would have taken the first pad with it by now.
    await sleep(2000);
    assert.equal(windowsWithRole(app.env, first, { onlyVisible: true }).length, 1, "the first pad stays");
    await app.window(first);
    assert.equal(await surfaceBody(app), "first");
  }),
);

// The failing window says, in the interface language, that it could not
// save and so the application did not quit, with the system's error after.
for (const { locale, product, quit, lead, saved, status } of [
  { locale: "zh-CN", product: "青简", quit: "退出", lead: "主窗口未能保存，应用没有退出：", saved: "已保存", status: "保存失败" },
  {
    locale: "en-US",
    product: "Tamsel Quirepad",
    quit: "Quit",
    lead: "The main window could not save, so the application did not quit: ",
    saved: "Saved",
    status: "Save failed",
  },
]) {
  test(
    `with a data folder that refuses writes, Quit brings the window that could not save forward and says why (${locale})`,
    withApp(async (app) => {
      await ready(app);
      if (locale !== "zh-CN") await reloadWithConfig(app, { locale });
      const item = await keptNoteAndTray(app, saved);
      await withReadOnlyData(app, async () => {
        await caretAtBodyEnd(app);
        const mainWindow = await onScreen(app.env, "main");
        // Closed to the tray by the window manager at once: the text waits in
        // a hidden window.
        await xdotool(app, "type", "--delay", "20", " unsaved");
        await waitFor(async () => (await editorBody(app)) === "kept unsaved", "the keys in the editor");
        await altF4(app, mainWindow);
        await waitFor(async () => (await visibleWindows(app, product)).length === 0, "the main window hidden");

        await trayClick(app, item, quit);
        await waitFor(async () => (await visibleWindows(app, product)).length === 1, "the main window forward", 15000);
        const [main] = windowsWithRole(app.env, "main", { onlyVisible: true });
        await waitFor(async () => (await xdotool(app, "getactivewindow")) === main, "the main window focused");
        assert.match(app.driverLog, /save round "quit" \(request [0-9a-f-]{36}\): cancelled, window main could not save/);
        await waitFor(async () => (await text(app, "save-state")) === status, "the save error in the status bar");
        const said = await waitFor(async () => (await toasts(app)).find((t) => t.startsWith(lead)), "the reason in a toast");
        assert.match(said.slice(lead.length), /\(os error \d+\)$/);
        assert.equal(await editorBody(app), "kept unsaved");
        await sleep(1000);
        assert.equal((await app.invoke("plugin:window|is_visible")).ok, true, "the application runs on");
      });
    }),
  );
}

test(
  "Alt+F4 on a quick note that cannot save keeps it and says why in the interface language",
  withApp(async (app) => {
    await ready(app);
    await reloadWithConfig(app, { locale: "zh-HK" });
    const pad = await quickNote(app);
    await withReadOnlyData(app, async () => {
      await xdotool(app, "type", "--delay", "20", "kept here");
      await waitFor(async () => (await surfaceBody(app)) === "kept here", "the pad's keys");
      await altF4(app, await onScreen(app.env, pad));
      const lead = "便箋未能儲存，視窗沒有關閉：";
      const said = await waitFor(async () => (await toasts(app)).find((t) => t.startsWith(lead)), "the reason in a toast", 15000);
      assert.match(said.slice(lead.length), /\(os error \d+\)$/);
      assert.equal(windowsWithRole(app.env, pad, { onlyVisible: true }).length, 1, "the pad stays");
      assert.equal(await surfaceBody(app), "kept here");
    });
  }),
);

test(
  "a Quit cancelled by a failed save while an install waits for the pages leaves the install waiting, and it goes on",
  withApp(async (app) => {
    const item = await keptNoteAndTray(app);
    // The automatic check 3 s after the start holds the updater's task slot
    // while it runs.
    const settings = path.join(app.dirs.config, "updates", "settings.json");
    await waitFor(() => fs.existsSync(settings) && JSON.parse(fs.readFileSync(settings, "utf8")).lastAutoCheckAt, "the automatic check", 15000);
    await sleep(300);
    await caretAtBodyEnd(app);

    await withReadOnlyData(app, async () => {
      // The main page busy with a long script (as with a long note) keeps
      // the install's request unanswered there; nothing of the pages is
      // replaced. The install starts in that script, so the main page
      // answers it only after the keys and the Quit that follow, which it
      // takes in turn once free: the install with nothing unsaved, then the
      // Quit with text it cannot save.
      const busy = 8000;
      const started = Date.now();
      await app.exec((busy) => {
        setTimeout(() => {
          window.__install = null;
          window.__QUIREPAD__.invoke("update_install").then(
            (value) => (window.__install = { value }),
            (error) => (window.__install = { error }),
          );
          for (const end = Date.now() + busy; Date.now() < end; );
        }, 500);
      }, busy);
      await sleep(1000);
      await xdotool(app, "type", "--delay", "20", " unsaved");
      await trayClick(app, item, "退出");
      assert.ok(Date.now() - started < busy - 1000, "the Quit came while the pages were busy");
      await waitFor(() => /save round "quit" \(request [0-9a-f-]{36}\): cancelled, window main could not save/.test(app.driverLog), "the Quit cancelled", busy + 15000);
      await waitFor(async () => (await editorBody(app)) === "kept unsaved", "the keys in the editor");
    });
    // Not the expired session's "updateInstallSaveFailed": every page saved
    // for the install, which goes on and finds no package on Linux.
    await waitFor(() => app.exec(() => window.__install), "the install's answer", 40000);
    assert.deepEqual(await app.exec(() => window.__install), {
      error: { code: "updateInstallNotReady", message: "当前没有可安装的更新包" },
    });
  }),
);

test(
  "bringing a window forward while hidden windows cannot save shows them all again",
  withApp(async (app) => {
    await ready(app);
    const config = await ok(app, "config_get");
    await ok(app, "config_save", { config: { ...config, toggleVisibilityShortcut: "Ctrl+Alt+H" } });
    const pad = await quickNote(app);
    await withReadOnlyData(app, async () => {
      await xdotool(app, "type", "--delay", "20", "hidden text");
      await waitFor(async () => (await text(app, "surface-status")) === "保存失败", "the failed autosave");
      await xdotool(app, "key", "ctrl+alt+h");
      await waitFor(async () => (await visibleWindows(app, "青简")).length + (await visibleWindows(app, "青简便签")).length === 0, "everything hidden");

      // A new quick note settles the hidden set: the pad cannot save.
      await xdotool(app, "key", "ctrl+space");
      await waitFor(() => windowsWithRole(app.env, pad, { onlyVisible: true }).length === 1, "the pad back", 15000);
      await waitFor(async () => (await visibleWindows(app, "青简")).length === 1, "the main window back");
      assert.match(app.driverLog, /save round "hidden windows" \(request [0-9a-f-]{36}\): cancelled, window notepad-/);
      await app.window(pad);
      assert.equal(await surfaceBody(app), "hidden text");
    });
  }),
);
