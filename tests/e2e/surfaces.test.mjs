// Quick notepads and tiles in real windows: keys and the clipboard go
// through the X server (xdotool, xclip), window state through xprop.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { test } from "node:test";
import { xdotool } from "./lib/desktop.mjs";
import { withApp } from "./lib/harness.mjs";
import { closeWithAltF4, createNote, onScreen, pointerClick, ready, sel, sleep, text, waitFor } from "./lib/mainwin.mjs";
import { ok, quickNote, storedNotes } from "./lib/surface.mjs";
import { geometry, windowProperties, windowsWithRole } from "./lib/x11.mjs";

const meta = (app) => text(app, "surface-meta");

function clipboard(app) {
  return execFileSync("xclip", ["-o", "-selection", "clipboard"], { env: app.environment(), encoding: "utf8" });
}

test(
  "a quick note starts empty with the keyboard in its body and autosaves what is typed about 0.9 s later",
  withApp(async (app) => {
    await ready(app);
    const label = await quickNote(app);
    assert.equal(await meta(app), "0 字 · 空");
    assert.equal(await text(app, "surface-tab-new"), "新建");
    await app.exec(() => {
      window.__states = [];
      const status = () => document.querySelector('[data-testid="surface-status"]')?.textContent;
      new MutationObserver(() => window.__states.push([status(), performance.now()])).observe(
        document.querySelector('[data-testid="surface"]'),
        { subtree: true, childList: true, characterData: true },
      );
      document.addEventListener("keydown", () => (window.__lastKey = performance.now()), true);
    });

    await xdotool(app, "type", "--delay", "40", "hello");
    await waitFor(async () => (await meta(app)) === "5 字 · 未保存", "the unsaved state");
    await waitFor(async () => (await meta(app)) === "5 字 · 已保存", "the save");
    const { states, lastKey } = await app.exec(() => ({ states: window.__states, lastKey: window.__lastKey }));
    const savedAt = states.find(([s]) => s === "已保存")[1];
    assert.ok(savedAt - lastKey >= 850 && savedAt - lastKey < 2500, `saved ${savedAt - lastKey} ms after the last key`);
    assert.equal(await text(app, "surface-tab-new"), "编辑");

    const notes = storedNotes(app);
    assert.equal(notes.length, 1);
    assert.equal(notes[0].text, "hello");
    const id = await app.exec(() => document.querySelector('[data-testid="surface"]').getAttribute("data-note-id"));
    assert.equal(id, notes[0].id);

    await app.mainWindow();
    await waitFor(
      () => app.exec((s) => !!document.querySelector(s), `[data-testid="note-row"][data-note-id="${id}"]`),
      "the note in the main window's list",
    );
    assert.ok(label.startsWith("notepad-"));
  }),
);

test(
  "closing right after typing keeps the text and the next quick note is empty; Ctrl+S at once makes one note",
  withApp(async (app) => {
    await ready(app);
    const first = await quickNote(app);
    await xdotool(app, "type", "--delay", "20", "draft");
    await waitFor(async () => (await meta(app)) === "5 字 · 未保存", "the typed text");
    await pointerClick(app, first, sel("surface-close"));
    await app.mainWindow();
    // Hidden back into the pool, or closed when the pool is full.
    await waitFor(async () => {
      const r = await app.invoke("plugin:window|is_visible", { label: first });
      return r.ok ? r.value === false : r.error === "window not found";
    }, "the pad to go");
    assert.deepEqual(
      storedNotes(app).map((n) => n.text),
      ["draft"],
    );

    await quickNote(app);
    assert.equal(await meta(app), "0 字 · 空");
    assert.equal(await app.exec(() => document.querySelector('[data-testid="surface-body"]').value), "");
    await xdotool(app, "type", "--delay", "20", "once");
    await xdotool(app, "key", "ctrl+s");
    await waitFor(async () => (await meta(app)) === "4 字 · 已保存", "the manual save");
    await sleep(2000);
    assert.deepEqual(storedNotes(app).map((n) => n.text).sort(), ["draft", "once"]);
  }),
);

test(
  "a quick note's engine keeps no undo step for a text it no longer shows",
  withApp(async (app) => {
    await ready(app);
    const target = await ok(app, "notes_create", { request: { title: "Beta", content: "second text", category: "" } });
    await quickNote(app);
    // Each step holds the text it was typed into for as long as the engine keeps it.
    const undoable = () => app.exec(() => document.queryCommandEnabled("undo"));
    const body = () => app.exec(() => document.querySelector('[data-testid="surface-body"]').value);
    await app.session.sendKeys(await app.session.find(sel("surface-body")), "x");
    await waitFor(async () => (await body()) === "x", "the key");
    assert.equal(await undoable(), true);

    await app.session.click(await app.session.find(sel("surface-tab-open")));
    await app.session.click(await app.session.find(`[data-testid="surface-note-row"][data-note-id="${target.id}"]`));
    await waitFor(async () => (await text(app, "surface-status")) === "已打开", "the chosen note");
    assert.equal(await body(), "second text");
    assert.equal(await undoable(), false, "a step typed into the blank pad");
    await app.session.sendKeys(await app.session.find(sel("surface-body")), "2");
    await waitFor(async () => (await body()) === "second text2", "the key in the note");
    assert.equal(await undoable(), true, "the key typed into the note shown");
  }),
);

test(
  "the open list: its empty texts, a chosen note, and 在编辑器中打开 bringing the main window up on it",
  withApp(async (app) => {
    await ready(app);
    await quickNote(app);
    await app.session.click(await app.session.find(sel("surface-tab-open")));
    await waitFor(async () => (await text(app, "surface-list-empty")) === "还没有可打开的笔记", "the empty store text");

    await ok(app, "notes_create", { request: { title: "Alpha", content: "first text", category: "" } });
    const target = await ok(app, "notes_create", { request: { title: "Beta", content: "second text", category: "" } });
    await waitFor(async () => (await app.exec(() => document.querySelectorAll('[data-testid="surface-note-row"]').length)) === 2, "both rows");
    await app.session.sendKeys(await app.session.find(sel("surface-search")), "zzz");
    await waitFor(async () => (await text(app, "surface-list-empty")) === "没有匹配的笔记", "the no-match text");
    await app.session.click(await app.session.find(sel("surface-search-clear")));

    await app.session.click(await app.session.find(`[data-testid="surface-note-row"][data-note-id="${target.id}"]`));
    await waitFor(async () => (await text(app, "surface-status")) === "已打开", "the chosen note");
    assert.equal(await app.exec(() => document.querySelector('[data-testid="surface-body"]').value), "second text");
    assert.equal(await text(app, "surface-tab-new"), "编辑");

    await app.session.click(await app.session.find(sel("surface-tab-open")));
    // The button shows on hover; a click reaches it all the same.
    await app.exec((id) => {
      document.querySelector(`[data-testid="surface-note-row"][data-note-id="${id}"] [data-testid="surface-open-in-editor"]`).click();
    }, target.id);
    await app.mainWindow();
    await waitFor(
      () => app.exec((id) => document.querySelector(`[data-testid="note-row"][data-note-id="${id}"]`)?.hasAttribute("data-selected"), target.id),
      "the main window on the note",
    );
    assert.equal(await ok(app, "plugin:window|is_visible"), true);
  }),
);

test(
  "转为磁贴 keeps the window where it is, on top, in the tile colour that follows theme and setting; 复制 and outside saves",
  withApp(async (app) => {
    await ready(app);
    const label = await quickNote(app);
    await xdotool(app, "type", "--delay", "20", "tile text");
    await waitFor(async () => (await meta(app)) === "8 字 · 已保存", "the save");
    const before = await app.session.windowRect();
    await app.session.click(await app.session.find(sel("surface-pin")));
    await waitFor(() => app.exec(() => document.querySelector('[data-testid="surface"]')?.dataset.surfaceMode === "tile"), "tile mode");
    await sleep(400);
    const after = await app.session.windowRect();
    for (const k of ["x", "y", "width", "height"]) assert.ok(Math.abs(after[k] - before[k]) <= 1, `${k}: ${before[k]} → ${after[k]}`);
    const [xid] = windowsWithRole(app.env, label);
    assert.ok(windowProperties(app.env, xid).state.includes("_NET_WM_STATE_ABOVE"));
    assert.equal(await text(app, "tile-body"), "tile text");

    const background = () => app.exec(() => getComputedStyle(document.querySelector('[data-testid="tile-card"]')).backgroundColor);
    const id = await app.exec(() => document.querySelector('[data-testid="surface"]').getAttribute("data-note-id"));
    assert.equal(await background(), "rgb(246, 243, 236)");

    // Settings change in the main window and reach the tile without a reload.
    await app.mainWindow();
    const config = await ok(app, "config_get");
    await app.exec((c) => window.__QUIREPAD__.emit("config-changed", c), { ...config, theme: "dark" });
    await app.window(label);
    await waitFor(async () => (await background()) === "rgb(25, 25, 25)", "the dark tile");
    await app.mainWindow();
    await app.exec((c) => window.__QUIREPAD__.emit("config-changed", c), { ...config, theme: "dark", tileColorMode: "custom", tileColor: "ABC" });
    await app.window(label);
    await waitFor(async () => (await background()) === "rgb(170, 187, 204)", "the custom tile");

    // Back to the pad for an edit, then 复制 at once: the clipboard has it and the edit is still saved.
    await app.exec(() => window.dispatchEvent(new CustomEvent("tamsel-quirepad:surface-mode", { detail: { mode: "pad" } })));
    await waitFor(() => app.exec(() => !!document.querySelector('[data-testid="surface-body"]')), "pad mode");
    await app.exec(() => {
      const body = document.querySelector('[data-testid="surface-body"]');
      body.focus();
      body.setSelectionRange(body.value.length, body.value.length);
    });
    await xdotool(app, "type", "--delay", "20", " more");
    await waitFor(() => app.exec(() => document.querySelector('[data-testid="surface-body"]').value === "tile text more"), "the keys");
    await app.exec(() => window.dispatchEvent(new CustomEvent("tamsel-quirepad:surface-action", { detail: { action: "copy" } })));
    await waitFor(async () => (await text(app, "surface-status")) === "已复制", "the copy");
    assert.equal(clipboard(app), "tile text more");
    await waitFor(() => storedNotes(app).find((n) => n.id === id)?.text === "tile text more", "the pending edit on disk");

    // A save made in the main window reaches the tile.
    await app.exec(() => window.dispatchEvent(new CustomEvent("tamsel-quirepad:surface-mode", { detail: { mode: "tile" } })));
    await app.mainWindow();
    await ok(app, "notes_update", { id, request: { title: "", content: "changed in the editor", category: "" } });
    await app.window(label);
    await waitFor(async () => (await text(app, "tile-body")) === "changed in the editor", "the tile to follow");
  }),
);

test(
  "the main window reads its lists once when a closed tile gives the keyboard back to it",
  withApp(async (app) => {
    await ready(app);
    const note = await createNote(app, "", "pinned");
    await app.exec(() => {
      // Counts the lists the page asks the native side for, by either door.
      window.__reads = { notes_list: 0, categories_list: 0 };
      const door = window.webkit.messageHandlers.quirepad;
      const post = door.postMessage.bind(door);
      door.postMessage = (text) => {
        const { cmd } = JSON.parse(text);
        if (cmd in window.__reads) window.__reads[cmd]++;
        return post(text);
      };
      const fetched = window.fetch.bind(window);
      window.fetch = (url, options) => {
        const cmd = decodeURIComponent(String(url).split("/").pop());
        if (cmd in window.__reads) window.__reads[cmd]++;
        return fetched(url, options);
      };
    });
    assert.equal(await ok(app, "toggle_tile_window", { noteId: note.id }), true);
    const label = `tile-${note.id}`;
    await app.window(label);
    await waitFor(() => app.exec(() => !!document.querySelector('[data-testid="tile-card"]')), "the tile card");
    await pointerClick(app, label, sel("tile-body"));
    await app.mainWindow();
    await waitFor(() => app.exec(() => !document.hasFocus()), "the main window to lose the keyboard");
    const before = await app.exec(() => ({ ...window.__reads }));

    await closeWithAltF4(app, label, "the tile to close");
    await waitFor(() => app.exec(() => document.hasFocus()), "the main window to have the keyboard again");
    await waitFor(async () => (await app.exec(() => window.__reads.categories_list)) > before.categories_list, "the lists to be read");
    // Both focus events the engine sends come at once; a second read would follow within a frame.
    await sleep(500);
    const after = await app.exec(() => window.__reads);
    assert.deepEqual(
      { notes_list: after.notes_list - before.notes_list, categories_list: after.categories_list - before.categories_list },
      { notes_list: 1, categories_list: 1 },
    );
  }),
);

test(
  "a tile moves only while its button is held: a tap with no time between press and release leaves it where it is",
  withApp(async (app) => {
    await ready(app);
    const note = await createNote(app, "", "pinned");
    assert.equal(await ok(app, "toggle_tile_window", { noteId: note.id }), true);
    const label = `tile-${note.id}`;
    await app.window(label);
    await waitFor(() => app.exec(() => !!document.querySelector('[data-testid="tile-card"]')), "the tile card");
    const xid = await onScreen(app.env, label);
    await app.exec(() => {
      window.__presses = 0;
      document.addEventListener("mousedown", () => window.__presses++, true);
    });
    const presses = () => app.exec(() => window.__presses);

    // Press and release in one XTest run, then the pointer travels.
    const start = geometry(app.env, xid);
    await pointerClick(app, label, sel("tile-body"), 0);
    await xdotool(app, "mousedown", "1", "mouseup", "1");
    await waitFor(async () => (await presses()) === 1, "the press in the page");
    // Answered after the page's call for a move: the native side has had it.
    await ok(app, "plugin:window|is_visible");
    for (const step of [40, 80, 120]) await xdotool(app, "mousemove_relative", "--sync", String(step), String(step));
    await sleep(300);
    assert.deepEqual(geometry(app.env, xid), start, "the tile moved after a tap");

    // The same press held while the pointer travels moves it: the check above could see a move.
    await pointerClick(app, label, sel("tile-body"), 0);
    await xdotool(app, "mousedown", "1");
    await waitFor(async () => (await presses()) === 2, "the held press in the page");
    await ok(app, "plugin:window|is_visible");
    for (let i = 0; i < 6; i++) await xdotool(app, "mousemove_relative", "--sync", "20", "15");
    await xdotool(app, "mouseup", "1");
    await waitFor(() => geometry(app.env, xid).x !== start.x, "the held press to move the tile");
  }),
);
