// A note's own file changed by another program while the note is open, and
// text with Windows line endings in the preview: the file is edited from a
// shell, keys come through XTest.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { keysInto, xdotool } from "./lib/desktop.mjs";
import { withApp } from "./lib/harness.mjs";
import {
  answer,
  caretAtBodyEnd,
  createNote,
  keyboardIn,
  noQuestion,
  noteFile,
  onScreen,
  openNote,
  pointerClick,
  questionsOver,
  ready,
  reloadWithConfig,
  sleep,
  text,
  toasts,
  value,
  waitFor,
} from "./lib/mainwin.mjs";
import { padOn, quickNote, storedNotes } from "./lib/surface.mjs";

const state = (app) => text(app, "save-state");
const body = (app) => value(app, "editor-body");
const sh = (app, script) => execFileSync("sh", ["-c", script], { cwd: app.dirs.data, env: app.environment() });
const typeKeys = (app, keys) => xdotool(app, "type", "--delay", "30", keys);

const onDisk = (app, rel) => fs.readFileSync(path.join(app.dirs.data, rel), "utf8");

test(
  "a clean note shows its file's outside edit; with unsaved text it asks once, and Escape writes nothing over the file until the user agrees",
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
    await noQuestion(app, "main", 500);

    await caretAtBodyEnd(app);
    await typeKeys(app, "mine");
    await waitFor(async () => (await state(app)) === "未保存", "the typed text");
    // Before the autosave's 900 ms have passed.
    sh(app, `sed -i 's/alpha/ALPHA/' '${rel}'`);
    await answer(app, "main", "Escape");
    await noQuestion(app, "main", 3000);
    assert.equal(await body(app), "alpha GAMMA\nx\nmine");
    assert.equal(await state(app), "未保存");
    assert.equal(onDisk(app, rel), "ALPHA GAMMA\nx\n");
    // The typing kept is still the user's to take back, and only it.
    await xdotool(app, "key", "ctrl+z");
    await waitFor(async () => (await body(app)) === "alpha GAMMA\nx\n", "Ctrl+Z taking back the typing");
    await xdotool(app, "key", "ctrl+z");
    await sleep(300);
    assert.equal(await body(app), "alpha GAMMA\nx\n");

    // More typing lets the autosave try again; it still writes nothing and asks nothing.
    await caretAtBodyEnd(app);
    await typeKeys(app, "mine more");
    await noQuestion(app, "main", 2500);
    assert.equal(onDisk(app, rel), "ALPHA GAMMA\nx\n");

    // Ctrl+S asks to write over the file; Escape keeps both, OK writes the editor's text.
    await xdotool(app, "key", "ctrl+s");
    await answer(app, "main", "Escape");
    await sleep(500);
    assert.equal(onDisk(app, rel), "ALPHA GAMMA\nx\n");
    await xdotool(app, "key", "ctrl+s");
    await answer(app, "main", "alt+o");
    await waitFor(async () => (await state(app)) === "已保存", "the agreed save");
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
    await caretAtBodyEnd(app);
    await typeKeys(app, "lost");
    await waitFor(async () => (await state(app)) === "未保存", "the typed text");
    sh(app, `echo 'from the shell' >> '${file}'`);
    await answer(app, "main", "alt+o");
    await waitFor(async () => (await body(app)) === "alpha beta\nfrom the shell\n", "the disk's text", 5000);
    assert.equal(await state(app), "已保存");
    // Nothing typed before the disk's text came in can be brought back.
    await caretAtBodyEnd(app);
    await xdotool(app, "key", "ctrl+z");
    await typeKeys(app, "!");
    await waitFor(async () => (await body(app)) === "alpha beta\nfrom the shell\n!", "a key after Ctrl+Z");
    await xdotool(app, "key", "BackSpace");
    await waitFor(async () => (await body(app)) === "alpha beta\nfrom the shell\n", "the key taken away");
    // The row counts what is on disk, as the editor does.
    await waitFor(
      () => app.exec((id) => document.querySelector(`[data-testid="note-row"][data-note-id="${id}"]`)?.textContent.includes("21 字"), note.id),
      "the row's count of the disk's text",
    );

    await caretAtBodyEnd(app);
    await typeKeys(app, "kept");
    await xdotool(app, "key", "ctrl+s");
    await waitFor(async () => (await state(app)) === "已保存", "the save");
    assert.equal(fs.readFileSync(noteFile(app, note.id), "utf8"), "alpha beta\nfrom the shell\nkept");
    const entry = JSON.parse(fs.readFileSync(path.join(app.dirs.data, "metadata.json"), "utf8")).notes[0];
    assert.equal(entry.preview, "alpha beta from the shell kept");
    await noQuestion(app, "main", 500);
  }),
);

// Where the caret is in a text area: its line, and how far the text area is scrolled.
const caretAt = (app, testid = "editor-body") =>
  app.exec((id) => {
    const field = document.querySelector(`[data-testid="${id}"]`);
    const before = field.value.slice(0, field.selectionStart).split("\n");
    return { line: before.length - 1, column: before.at(-1).length, top: field.scrollTop, max: field.scrollHeight - field.clientHeight };
  }, testid);
const lineOf = async (app, n) => (await body(app)).split("\n")[n];
// A long note of short lines, "line 0" to "line 2999".
const NUMBERED = Array.from({ length: 3000 }, (_, i) => `line ${i}\n`).join("");

test(
  "the disk's text taken into a long note keeps the caret and the view where they were: the next key lands there, not at the note's end",
  withApp(async (app) => {
    await ready(app);
    const note = await createNote(app, "Long", NUMBERED);
    await openNote(app, note.id);
    const rel = path.relative(app.dirs.data, noteFile(app, note.id));
    // Far down by the wheel, then a click there and End.
    await pointerClick(app, "main", '[data-testid="editor-body"]', 0);
    await xdotool(app, "click", "--repeat", "80", "--delay", "10", "5");
    await waitFor(async () => (await caretAt(app)).top > 3000, "the text area far down");
    await pointerClick(app, "main", '[data-testid="editor-body"]');
    await keyboardIn(app, "editor-body", "the text area to have the keyboard");
    await xdotool(app, "key", "End");
    const at = await caretAt(app);
    assert.ok(at.line > 100 && at.line < 2900 && at.column > 0, JSON.stringify(at));
    const held = (now) => Math.abs(now.top - at.top) < 100 && now.top < now.max - 100;

    // A clean editor takes another program's appended line.
    sh(app, `printf 'appended\\n' >> '${rel}'`);
    await waitFor(async () => (await body(app)).endsWith("line 2999\nappended\n"), "the appended line in the editor", 5000);
    await typeKeys(app, "X");
    await waitFor(async () => (await lineOf(app, at.line)) === `line ${at.line}X`, "the key at the caret").catch(async () =>
      assert.fail(`the key landed elsewhere: ${JSON.stringify({ line: await lineOf(app, at.line), end: (await body(app)).slice(-12), ...(await caretAt(app)) })}`),
    );
    assert.ok(held(await caretAt(app)), JSON.stringify({ at, now: await caretAt(app) }));
    await waitFor(async () => (await state(app)) === "已保存" && onDisk(app, rel).includes(`line ${at.line}X\n`), "the key saved");

    // With unsaved text, the file changed above it, and OK on the question takes the disk's text.
    await typeKeys(app, "mine");
    await waitFor(async () => (await state(app)) === "未保存", "the typed text");
    sh(app, `sed -i 's/^line 1$/LINE 1/' '${rel}'`);
    await answer(app, "main", "alt+o");
    await waitFor(async () => (await body(app)) === onDisk(app, rel), "the disk's text", 5000);
    assert.ok(held(await caretAt(app)), JSON.stringify({ at, now: await caretAt(app) }));
    await typeKeys(app, "Y");
    await waitFor(async () => (await lineOf(app, at.line)) === `line ${at.line}XY`, "the next key at the caret").catch(async () =>
      assert.fail(`the key landed elsewhere: ${JSON.stringify({ line: await lineOf(app, at.line), end: (await body(app)).slice(-12), ...(await caretAt(app)) })}`),
    );
  }),
);

test(
  "a quick note on a long note keeps its caret and its view where they were when another program's line comes in",
  withApp(async (app) => {
    await ready(app);
    const note = await createNote(app, "Long", NUMBERED);
    const rel = path.relative(app.dirs.data, noteFile(app, note.id));
    const pad = await padOn(app, note.id);
    const caret = () => caretAt(app, "surface-body");
    // Up from the end by the wheel, a click there and End.
    await pointerClick(app, pad, '[data-testid="surface-body"]', 0);
    await xdotool(app, "click", "--repeat", "80", "--delay", "10", "4");
    await waitFor(async () => (await caret(app)).top < (await caret(app)).max - 2000, "the pad scrolled up");
    await pointerClick(app, pad, '[data-testid="surface-body"]');
    await xdotool(app, "key", "End");
    const at = await caret(app);
    assert.ok(at.line > 100 && at.line < 2900, JSON.stringify(at));

    sh(app, `printf 'appended\\n' >> '${rel}'`);
    await waitFor(async () => (await value(app, "surface-body")).endsWith("line 2999\nappended\n"), "the appended line in the pad", 5000);
    await xdotool(app, "type", "--delay", "30", "X");
    const line = async () => (await value(app, "surface-body")).split("\n")[at.line];
    await waitFor(async () => (await line()) === `line ${at.line}X`, "the key at the caret").catch(async () =>
      assert.fail(`the key landed elsewhere: ${JSON.stringify({ line: await line(), end: (await value(app, "surface-body")).slice(-12), ...(await caret(app)) })}`),
    );
    const now = await caret(app);
    assert.ok(Math.abs(now.top - at.top) < 100, JSON.stringify({ at, now }));
  }),
);

test(
  "a quick note follows its file: an appended line shows, and with unsaved text Escape on the question keeps both texts",
  withApp(async (app) => {
    await ready(app);
    const note = await createNote(app, "Plan", "alpha\n");
    await reloadWithConfig(app, { noteSurfaceAutoSave: false });
    const rel = path.relative(app.dirs.data, noteFile(app, note.id));
    const pad = await padOn(app, note.id);

    sh(app, `printf 'appended\\n' >> '${rel}'`);
    const appended = Date.now();
    await waitFor(async () => (await value(app, "surface-body")) === "alpha\nappended\n", "the appended line in the pad", 2000);
    assert.ok(Date.now() - appended <= 2000);
    await noQuestion(app, pad, 500);

    await xdotool(app, "type", "--delay", "30", "pad text");
    await waitFor(async () => (await value(app, "surface-body")) === "alpha\nappended\npad text", "the pad's keys");
    sh(app, `sed -i 's/alpha/ALPHA/' '${rel}'`);
    await answer(app, pad, "Escape");
    await noQuestion(app, pad, 2500);
    assert.equal(await value(app, "surface-body"), "alpha\nappended\npad text");
    assert.equal(onDisk(app, rel), "ALPHA\nappended\n");
    await xdotool(app, "key", "ctrl+z");
    await waitFor(async () => (await value(app, "surface-body")) === "alpha\nappended\n", "Ctrl+Z taking back the pad's keys");

    // OK brings the disk's text in; no key typed before it can come back.
    await xdotool(app, "type", "--delay", "30", "lost");
    await waitFor(async () => (await value(app, "surface-body")) === "alpha\nappended\nlost", "the pad's keys again");
    sh(app, `printf 'shell\\n' >> '${rel}'`);
    await answer(app, pad, "alt+o");
    await waitFor(async () => (await value(app, "surface-body")) === "ALPHA\nappended\nshell\n", "the disk's text in the pad", 5000);
    await xdotool(app, "key", "ctrl+z");
    await xdotool(app, "type", "--delay", "30", "!");
    await waitFor(async () => (await value(app, "surface-body")).endsWith("!"), "a key after Ctrl+Z");
    assert.equal(await value(app, "surface-body"), "ALPHA\nappended\nshell\n!");
  }),
);

test(
  "spaces typed on as the question comes up never choose loss, in the main editor and in a quick note",
  withApp(async (app) => {
    await ready(app);
    const note = await createNote(app, "Plan", "alpha\n");
    await reloadWithConfig(app, { noteAutoSave: false, noteSurfaceAutoSave: false });
    const rel = path.relative(app.dirs.data, noteFile(app, note.id));
    const field = { main: "editor-body", pad: "surface-body" };
    for (const where of ["main", "pad"]) {
      let label = "main";
      if (where === "main") {
        await openNote(app, note.id);
        await caretAtBodyEnd(app);
      } else {
        label = await padOn(app, note.id);
      }
      await xdotool(app, "type", "--delay", "30", `${where} text`);
      await waitFor(async () => (await value(app, field[where])).endsWith(`${where} text`), `the keys in the ${where}`);
      const before = await value(app, field[where]);
      // Spaces for about four seconds; the outside edit lands in the middle of them.
      const typing = xdotool(app, "type", "--delay", "100", " ".repeat(40));
      await sleep(1000);
      sh(app, `sed -i 's/^/x/' '${rel}'`);
      const disk = onDisk(app, rel);
      await typing;
      // A question the spaces did not reach is still open: the user closes it.
      if ((await questionsOver(app, label)).length > 0) await answer(app, label, "Escape");
      await app.window(label);
      const now = await value(app, field[where]);
      assert.ok(now.startsWith(before), `${where}: ${JSON.stringify(now)} keeps ${JSON.stringify(before)}`);
      assert.equal(onDisk(app, rel), disk);
      if (where === "main") {
        // Written over the outside edit only once the user agrees.
        await xdotool(app, "key", "ctrl+s");
        await answer(app, "main", "alt+o");
        await waitFor(async () => (await state(app)) === "已保存", "the agreed save");
      }
    }
  }),
);

// The file removed with `rm` while the index still lists the note: first
// while the pad holds keys its autosave has not taken, then while it is
// clean. Either way the pad says so, and typing puts the file back.
test(
  "a quick note whose file another program removes says so, and its autosave writes the typed text back into the note",
  withApp(async (app) => {
    await ready(app);
    const note = await createNote(app, "Plan", "alpha\n");
    const file = noteFile(app, note.id);
    const pad = await padOn(app, note.id);
    const GONE = "笔记「Plan」的文件已被其他程序删除，保存时将重新写入编辑器中的内容";
    const told = async () => (await toasts(app)).filter((t) => t === GONE).length;
    const listed = () => app.invoke("notes_list", {}).then((r) => r.value.some((n) => n.id === note.id));

    let typed = "alpha\n";
    for (const unsaved of [true, false]) {
      const before = await told();
      if (unsaved) {
        await xdotool(app, "type", "--delay", "20", " one");
        typed += " one";
        fs.rmSync(file);
      } else {
        fs.rmSync(file);
        await waitFor(async () => !(await listed()), "the note out of the list");
      }
      await waitFor(async () => (await told()) > before, "the pad's word that the file is gone");
      if (!unsaved) {
        assert.equal(await value(app, "surface-body"), typed);
        assert.equal(fs.existsSync(file), false);
        await keysInto(app, await onScreen(app.env, pad), "ctrl+End");
        await xdotool(app, "type", "--delay", "20", " two");
        typed += " two";
      }
      await waitFor(() => fs.existsSync(file) && fs.readFileSync(file, "utf8") === typed, "the typed text back in the file", 5000);
      assert.ok(await listed());
      await noQuestion(app, pad, 300);
    }
    assert.deepEqual(storedNotes(app).map((n) => n.text), [typed]);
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

// Notes another program left in the data directory before the start, named
// and headed with what a writer of JSON text must escape or pass through, and
// one whose name is no UTF-8: the index is made from them, and both lists
// show them as written.
const ODD_TITLE = 'Quote "q" \\ back\tslash 🎉 𝄞';
const LONG_TITLE = `${"长".repeat(2000)}end`;
const ODD_CATEGORY = '分类 "x" 😀';

function leaveOddNotes(app) {
  const notes = path.join(app.dirs.data, "notes");
  fs.mkdirSync(path.join(notes, ODD_CATEGORY), { recursive: true });
  fs.writeFileSync(path.join(notes, 'say "hi" 😀.md'), `# ${ODD_TITLE}\n\u2028 body \u0001`);
  // No name the page could send back reaches this file: it is not listed.
  fs.writeFileSync(Buffer.concat([Buffer.from(path.join(notes, "bad")), Buffer.from([0xff]), Buffer.from(".md")]), "# bad\n");
  fs.writeFileSync(path.join(notes, ODD_CATEGORY, "long.md"), `# ${LONG_TITLE}\n`);
}

test(
  "notes another program left with quotes, reverse solidi, tabs, control characters, emoji and a very long title show as written in the main window and a quick note's 打开 list",
  withApp(
    async (app) => {
      await ready(app);
      const titles = (css) => app.exec((s) => [...document.querySelectorAll(s)].map((e) => e.textContent).sort(), css);
      const expected = [LONG_TITLE, ODD_TITLE].sort();
      await waitFor(async () => (await text(app, "note-count")) === "2 篇笔记", "both notes in the main window");
      // Categories start folded.
      await pointerClick(app, "main", `[data-category='${ODD_CATEGORY.replace(/"/g, '\\"')}'] [data-testid="category-header"]`);
      await waitFor(async () => JSON.stringify(await titles('[data-testid="note-title"]')) === JSON.stringify(expected), "both titles in the sidebar");
      assert.ok(await app.exec((c) => [...document.querySelectorAll("[data-category]")].some((g) => g.getAttribute("data-category") === c), ODD_CATEGORY));
      await pointerClick(app, "main", '[data-testid="note-title"]', 1, ODD_TITLE);
      await waitFor(async () => (await body(app)) === `# ${ODD_TITLE}\n\u2028 body \u0001`, "the note's text");

      const pad = await quickNote(app);
      await pointerClick(app, pad, '[data-testid="surface-tab-open"]');
      await waitFor(
        async () => JSON.stringify(await titles('[data-testid="surface-note-row"] > div > span:first-child')) === JSON.stringify(expected),
        "both titles in the quick note's list",
      );
    },
    { before: leaveOddNotes },
  ),
);
