// A note's own file changed by another program while the note is open, and
// text with Windows line endings in the preview: the file is edited from a
// shell, keys come through XTest.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { xdotool } from "./lib/desktop.mjs";
import { withApp } from "./lib/harness.mjs";
import { createNote, noteFile, onScreen, openNote, ready, reloadWithConfig, sleep, text, value, waitFor } from "./lib/mainwin.mjs";

const state = (app) => text(app, "save-state");
const body = (app) => value(app, "editor-body");
const sh = (app, script) => execFileSync("sh", ["-c", script], { cwd: app.dirs.data, env: app.environment() });

// The page's questions are answered here, and remembered.
const answerQuestions = (app, answer) =>
  app.exec((a) => {
    window.__asked ??= [];
    window.confirm = (m) => (window.__asked.push(m), a);
  }, answer);
const asked = (app) => app.exec(() => window.__asked ?? []);

/** The keyboard in the main window's body, the caret at its end, as a click there would leave it. */
async function caretAtEnd(app) {
  const xid = await onScreen(app.env, "main");
  await xdotool(app, "windowactivate", "--sync", xid);
  await app.exec(() => {
    const b = document.querySelector('[data-testid="editor-body"]');
    b.focus();
    b.setSelectionRange(b.value.length, b.value.length);
  });
}

const typeKeys = (app, keys) => xdotool(app, "type", "--delay", "30", keys);

const LOAD = "笔记「Plan」的文件已被其他程序修改，是否载入磁盘上的版本？未保存的更改将丢失。";
const OVERWRITE = "笔记「Plan」的文件已被其他程序修改。是否用编辑器中的内容覆盖它？取消则不写入。";

test(
  "a clean note shows its file's outside edit; with unsaved text it asks once, and cancel writes nothing over the file until the user agrees",
  withApp(async (app) => {
    await ready(app);
    const note = await createNote(app, "Plan", "alpha beta\n");
    await openNote(app, note.id);
    const rel = path.relative(app.dirs.data, noteFile(app, note.id));

    sh(app, `sed -i 's/beta/GAMMA/' '${rel}'`);
    await waitFor(async () => (await body(app)) === "alpha GAMMA\n", "the sed edit in the editor", 5000);
    assert.equal(await state(app), "已保存");
    sh(app, `echo x >> '${rel}'`);
    await waitFor(async () => (await body(app)) === "alpha GAMMA\nx\n", "the appended line in the editor", 5000);
    assert.equal(await state(app), "已保存");
    assert.deepEqual(await asked(app), []);

    await answerQuestions(app, false);
    await caretAtEnd(app);
    await typeKeys(app, "mine");
    await waitFor(async () => (await state(app)) === "未保存", "the typed text");
    // Before the autosave's 900 ms have passed.
    sh(app, `sed -i 's/alpha/ALPHA/' '${rel}'`);
    await waitFor(async () => (await asked(app)).length > 0, "the question");
    await sleep(3000);
    assert.deepEqual(await asked(app), [LOAD]);
    assert.equal(await body(app), "alpha GAMMA\nx\nmine");
    assert.equal(await state(app), "未保存");
    assert.equal(fs.readFileSync(path.join(app.dirs.data, rel), "utf8"), "ALPHA GAMMA\nx\n");

    // More typing lets the autosave try again; it still writes nothing and asks nothing.
    await typeKeys(app, " more");
    await sleep(2500);
    assert.deepEqual(await asked(app), [LOAD]);
    assert.equal(fs.readFileSync(path.join(app.dirs.data, rel), "utf8"), "ALPHA GAMMA\nx\n");

    // Ctrl+S asks to write over the file; cancel keeps both, OK writes the editor's text.
    await xdotool(app, "key", "ctrl+s");
    await waitFor(async () => (await asked(app)).length === 2, "the overwrite question");
    await sleep(500);
    assert.deepEqual(await asked(app), [LOAD, OVERWRITE]);
    assert.equal(fs.readFileSync(path.join(app.dirs.data, rel), "utf8"), "ALPHA GAMMA\nx\n");
    await answerQuestions(app, true);
    await xdotool(app, "key", "ctrl+s");
    await waitFor(async () => (await state(app)) === "已保存", "the agreed save");
    assert.deepEqual(await asked(app), [LOAD, OVERWRITE, OVERWRITE]);
    assert.equal(fs.readFileSync(noteFile(app, note.id), "utf8"), "alpha GAMMA\nx\nmine more");
  }),
);

test(
  "OK on the question shows the disk's text, and the next save carries the index entry along",
  withApp(async (app) => {
    await ready(app);
    const note = await createNote(app, "Plan", "alpha beta\n");
    await reloadWithConfig(app, { noteAutoSave: false });
    await openNote(app, note.id);
    const file = noteFile(app, note.id);
    await answerQuestions(app, true);
    await caretAtEnd(app);
    await typeKeys(app, "lost");
    await waitFor(async () => (await state(app)) === "未保存", "the typed text");
    sh(app, `echo 'from the shell' >> '${file}'`);
    await waitFor(async () => (await body(app)) === "alpha beta\nfrom the shell\n", "the disk's text", 5000);
    assert.equal(await state(app), "已保存");
    assert.deepEqual(await asked(app), [LOAD]);

    await caretAtEnd(app);
    await typeKeys(app, "kept");
    await xdotool(app, "key", "ctrl+s");
    await waitFor(async () => (await state(app)) === "已保存", "the save");
    assert.equal(fs.readFileSync(noteFile(app, note.id), "utf8"), "alpha beta\nfrom the shell\nkept");
    const entry = JSON.parse(fs.readFileSync(path.join(app.dirs.data, "metadata.json"), "utf8")).notes[0];
    assert.equal(entry.preview, "alpha beta from the shell kept");
    assert.deepEqual(await asked(app), [LOAD]);
  }),
);

// What the preview shows of its first paragraph, as laid out (soft breaks
// and white space as the page renders them).
const shownParagraph = (app) =>
  app.exec(() => document.querySelector('[data-testid="preview"] .font-body p')?.innerText ?? null);

test(
  "text with Windows line endings renders like the LF form in the preview, and its bytes stay as they are",
  withApp(async (app) => {
    await ready(app);
    const note = await createNote(app, "Plan", "draft\n");
    await openNote(app, note.id);
    const file = noteFile(app, note.id);
    sh(app, `printf 'line1\\r\\nline2\\r\\n\\r\\nnext' > '${file}'`);
    await waitFor(async () => (await body(app))?.startsWith("line1"), "the shell's text in the editor", 5000);
    await waitFor(async () => (await shownParagraph(app)) === "line1 line2", "the note's preview");
    assert.deepEqual(fs.readFileSync(file), Buffer.from("line1\r\nline2\r\n\r\nnext"));

    // An outside file opened in place.
    const outside = path.join(app.dirs.home, "windows.md");
    sh(app, `printf 'one\\r\\ntwo' > '${outside}'`);
    const r = await app.launchAgain([outside]);
    assert.equal(r.code, 0, r.out);
    await waitFor(async () => (await shownParagraph(app)) === "one two", "the outside file's preview");

    // A file imported as a note keeps its bytes too.
    const imported = await app.invoke("notes_import_markdown", { path: outside, category: "" });
    assert.ok(imported.ok, JSON.stringify(imported.error));
    await openNote(app, imported.value.id);
    await waitFor(async () => (await shownParagraph(app)) === "one two", "the imported note's preview");
    assert.deepEqual(fs.readFileSync(noteFile(app, imported.value.id)), Buffer.from("one\r\ntwo"));
    assert.deepEqual(fs.readFileSync(outside), Buffer.from("one\r\ntwo"));
  }),
);
