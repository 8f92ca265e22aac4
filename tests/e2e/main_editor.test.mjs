// The main road: a note is made, typed into, and is on disk a moment later.
import assert from "node:assert/strict";
import { test } from "node:test";
import { xdotool } from "./lib/desktop.mjs";
import { withApp } from "./lib/harness.mjs";
import {
  click,
  createNote,
  ctrl,
  noteText,
  openNote,
  pointerClick,
  ready,
  reloadWithConfig,
  sel,
  selectedId,
  sleep,
  text,
  typeInBody,
  value,
  waitFor,
} from "./lib/mainwin.mjs";
import { Keys } from "./lib/webdriver.mjs";

// Records every save-state text the page shows, with the page clock, and the
// time of the last key that reached the body.
function watchSaveStates() {
  const seen = [];
  window.__seenStates = seen;
  const el = () => document.querySelector('[data-testid="save-state"]');
  const observer = new MutationObserver(() => {
    const t = el()?.textContent;
    if (t && seen.at(-1)?.[0] !== t) seen.push([t, performance.now()]);
  });
  observer.observe(document.querySelector('[data-testid="editor"]'), { subtree: true, childList: true, characterData: true });
  document.addEventListener("keydown", () => (window.__lastKey = performance.now()), true);
}

test(
  "a new note, typed into, passes 未保存 → 保存中 → 已保存 about 900 ms after the last key",
  withApp(async (app) => {
    await ready(app);
    assert.equal(await text(app, "editor-empty"), "选择或新建一篇笔记");
    await click(app, sel("new-note"));
    const id = await waitFor(() => selectedId(app), "the new note to open");
    assert.equal(await text(app, "save-state"), "已保存");
    await app.exec(watchSaveStates);

    // Real keys, timed by one xdotool run: under load a driver's round trip
    // between the two could outlast the wait it is meant to restart.
    await pointerClick(app, "main", sel("editor-body"));
    await xdotool(app, "key", "h", "sleep", "0.5", "key", "e", "l", "l", "o");
    await waitFor(async () => (await value(app, "editor-body")) === "hello", "the keys in the body");
    assert.equal(await text(app, "save-state"), "未保存");
    // The second key restarted the wait: 900 ms after the first nothing is written.
    await sleep(450);
    assert.equal(await text(app, "save-state"), "未保存");
    assert.equal(noteText(app, id), "");

    await waitFor(async () => (await text(app, "save-state")) === "已保存", "the save");
    const { seen, lastKey } = await app.exec(() => ({ seen: window.__seenStates, lastKey: window.__lastKey }));
    assert.deepEqual(
      seen.map(([t]) => t),
      ["未保存", "保存中", "已保存"],
    );
    const waited = seen[1][1] - lastKey;
    assert.ok(waited >= 880 && waited < 1600, `saved ${waited} ms after the last key`);
    assert.equal(noteText(app, id), "hello");
    assert.match(await text(app, "meta-line"), /5 字/);
  }),
);

test(
  "with note autosave off nothing is written until Ctrl+S or 保存",
  withApp(async (app) => {
    await ready(app);
    const note = await createNote(app, "Manual", "");
    await reloadWithConfig(app, { noteAutoSave: false });
    await openNote(app, note.id);
    await typeInBody(app, "one");
    await sleep(1500);
    assert.equal(await text(app, "save-state"), "未保存");
    assert.equal(noteText(app, note.id), "");

    await ctrl(app, "s");
    await waitFor(async () => (await text(app, "save-state")) === "已保存", "Ctrl+S to save");
    assert.equal(noteText(app, note.id), "one");

    await typeInBody(app, " two");
    await sleep(1200);
    assert.equal(noteText(app, note.id), "one");
    await click(app, sel("save"));
    await waitFor(() => noteText(app, note.id) === "one two", "the Save button to write");
    // The file is written before the page hears the answer.
    await waitFor(async () => (await text(app, "save-state")) === "已保存", "the saved state");
  }),
);

test(
  "switching notes while typing writes the first note's text, and the title reaches the file name",
  withApp(async (app) => {
    await ready(app);
    const a = await createNote(app, "Alpha", "");
    const b = await createNote(app, "Beta", "beta body");
    await openNote(app, a.id);
    await typeInBody(app, "typed in A");
    await click(app, `[data-testid="note-row"][data-note-id="${b.id}"]`);
    await waitFor(async () => (await value(app, "editor-body")) === "beta body", "B to open");
    assert.equal(noteText(app, a.id), "typed in A");
    assert.equal(await selectedId(app), b.id);

    // The title: Enter moves on to the body without a line break.
    // Erased with keys, as a user does: the driver's clear bypasses the
    // page, which would then put back the title a late reload brings.
    const title = await app.session.find(sel("editor-title"));
    await app.session.sendKeys(title, Keys.End + Keys.Backspace.repeat("Beta".length) + "Beta renamed" + Keys.Enter + "!");
    await waitFor(async () => (await text(app, "save-state")) === "已保存", "the rename to save");
    await waitFor(() => noteText(app, b.id) === "beta body!" || noteText(app, b.id) === "!beta body", "the body");
    assert.equal(await value(app, "editor-title"), "Beta renamed");
    assert.equal(await text(app, "titlebar-title"), "Beta renamed");
    const row = await app.exec(
      (id) => document.querySelector(`[data-note-id="${id}"] [data-testid="note-title"]`).textContent,
      b.id,
    );
    assert.equal(row, "Beta renamed");
  }),
);

test(
  "toolbar actions rewrite around the selection, each one undo step",
  withApp(async (app) => {
    await ready(app);
    const note = await createNote(app, "Fmt", "");
    await openNote(app, note.id);
    const body = () => value(app, "editor-body");
    const selection = () =>
      app.exec(() => {
        const f = document.querySelector('[data-testid="editor-body"]');
        return f.value.slice(f.selectionStart, f.selectionEnd);
      });

    // Preparing the next case: the whole text selected in the focused body
    // (a key chord right after a toolbar click can reach the page before
    // the body has the focus back).
    const selectAllInBody = (a) =>
      a.exec(() => {
        const f = document.querySelector('[data-testid="editor-body"]');
        f.focus();
        f.select();
      });

    // Bold with nothing selected: the sample, selected, so typing replaces it.
    await click(app, sel("editor-body"));
    await click(app, sel("format-bold"));
    await waitFor(async () => (await selection()) === "粗体文本", "the sample to be selected");
    assert.equal(await body(), "**粗体文本**");
    assert.equal(await text(app, "save-state"), "未保存");
    await typeInBody(app, "B");
    assert.equal(await body(), "**B**");
    // Undo takes back the typing, then the whole bold action in one step.
    await click(app, sel("undo"));
    assert.equal(await body(), "**粗体文本**");
    await click(app, sel("undo"));
    assert.equal(await body(), "");
    await click(app, sel("redo"));
    assert.equal(await body(), "**粗体文本**");

    // Heading levels: one → two; five → one.
    await selectAllInBody(app);
    await typeInBody(app, "# Title");
    await click(app, sel("format-heading"));
    await waitFor(async () => (await body()) === "## Title", "level two");
    await click(app, sel("undo"));
    assert.equal(await body(), "# Title");
    await selectAllInBody(app);
    await typeInBody(app, "##### Deep");
    await click(app, sel("format-heading"));
    await waitFor(async () => (await body()) === "# Deep", "five to become one");

    // An ordered list over three selected lines numbers them; one undo restores them.
    await selectAllInBody(app);
    await typeInBody(app, "a" + Keys.Enter + "b" + Keys.Enter + "c");
    await selectAllInBody(app);
    await click(app, sel("format-ol"));
    await waitFor(async () => (await body()) === "1. a\n2. b\n3. c", "the numbered list");
    assert.equal(await selection(), "1. a\n2. b\n3. c");
    await ctrl(app, "z");
    await waitFor(async () => (await body()) === "a\nb\nc", "Ctrl+Z to take the list back");
    await ctrl(app, "y");
    await waitFor(async () => (await body()) === "1. a\n2. b\n3. c", "Ctrl+Y to bring it again");
    await ctrl(app, "z");

    await waitFor(() => noteText(app, note.id) === "a\nb\nc", "the autosave of the result");
  }),
);

test(
  "the engine keeps no undo step for a text no longer shown: another note, another view, a change saved elsewhere",
  withApp(async (app) => {
    await ready(app);
    const alpha = await createNote(app, "Alpha", "alpha");
    const beta = await createNote(app, "Beta", "beta");
    // Each step holds the text it was typed into for as long as the engine keeps it.
    const undoable = () => app.exec(() => document.queryCommandEnabled("undo"));
    const body = () => value(app, "editor-body");

    await openNote(app, alpha.id);
    await typeInBody(app, "1");
    await waitFor(async () => (await body()) === "alpha1", "the key in alpha");
    assert.equal(await undoable(), true);

    await openNote(app, beta.id);
    assert.equal(await body(), "beta");
    assert.equal(await undoable(), false, "a step typed into alpha");
    // What is typed here is undone as before.
    await typeInBody(app, "2");
    await waitFor(async () => (await body()) === "beta2", "the key in beta");
    await ctrl(app, "z");
    await waitFor(async () => (await body()) === "beta", "Ctrl+Z to take the key back");

    await typeInBody(app, "3");
    await waitFor(async () => (await body()) === "beta3", "the second key in beta");
    const split = () => app.exec(() => !!document.querySelector('[data-testid="preview"]'));
    const wasSplit = await split();
    await pointerClick(app, "main", '[data-testid="editor"] button', 1, wasSplit ? "编辑" : "分栏");
    await waitFor(async () => (await split()) !== wasSplit, "the other view");
    assert.equal(await undoable(), false, "a step typed into the other view's text area");

    await waitFor(() => noteText(app, beta.id) === "beta3", "the autosave");
    await typeInBody(app, "4");
    await waitFor(() => noteText(app, beta.id) === "beta34", "the autosave of the next key");
    assert.equal(await undoable(), true, "the save's answer took the step just typed");
    await app.invoke("notes_update", { id: beta.id, request: { title: "Beta", content: "from elsewhere", category: "" } });
    await waitFor(async () => (await body()) === "from elsewhere", "the change saved elsewhere");
    assert.equal(await undoable(), false, "a step typed into the text the change replaced");
  }),
);

test(
  "delete asks in place; notes-changed from another window reaches the editor",
  withApp(async (app) => {
    await ready(app);
    const keep = await createNote(app, "Keep", "kept");
    const gone = await createNote(app, "Gone", "to delete");
    await openNote(app, gone.id);
    await click(app, sel("delete"));
    assert.equal(await text(app, "delete-confirm"), "确认删除？删除取消");
    await click(app, sel("delete-confirm-yes"));
    await waitFor(async () => (await selectedId(app)) === keep.id, "the remaining note to open");
    assert.equal(await value(app, "editor-body"), "kept");

    // A change saved elsewhere (as a notepad window does) replaces text that is not dirty.
    await app.invoke("notes_update", { id: keep.id, request: { title: "Keep", content: "changed elsewhere", category: "" } });
    await waitFor(async () => (await value(app, "editor-body")) === "changed elsewhere", "the outside change");
    assert.equal(await text(app, "save-state"), "已保存");
  }),
);

test(
  "the close button writes what was typed within the autosave delay before the application ends",
  withApp(async (app) => {
    await ready(app);
    const note = await createNote(app, "Last", "");
    await openNote(app, note.id);
    await typeInBody(app, "last words");
    await click(app, sel("close"));
    await waitFor(() => noteText(app, note.id) === "last words", "the text on disk");
  }),
);

test(
  "before an update installs, text not saved yet is written",
  withApp(async (app) => {
    await ready(app);
    const note = await createNote(app, "Pending", "");
    await reloadWithConfig(app, { noteAutoSave: false });
    await openNote(app, note.id);
    await typeInBody(app, "not yet saved");
    assert.equal(await text(app, "save-state"), "未保存");
    // The updater's request, as every window receives it.
    await app.execAsync(() => window.__QUIREPAD__.emit("update://prepare-install", { requestId: "r1" }));
    await waitFor(() => noteText(app, note.id) === "not yet saved", "the text on disk");
    // The file is written before the page hears the answer.
    await waitFor(async () => (await text(app, "save-state")) === "已保存", "the saved state");
  }),
);
