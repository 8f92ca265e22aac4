import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, test } from "node:test";
import { keysInto } from "./lib/desktop.mjs";
import { withApp } from "./lib/harness.mjs";
import { transientsOf } from "./lib/x11.mjs";
import {
  answer,
  createNote,
  ctrl,
  noQuestion,
  noteText,
  onScreen,
  openNote,
  ready,
  reloadWithConfig,
  sel,
  sleep,
  text,
  typeInBody,
  value,
  waitFor,
} from "./lib/mainwin.mjs";

// Files outside every directory of the app, as a user's own would be.
const work = fs.mkdtempSync(path.join(os.tmpdir(), "quirepad-outside-"));
after(() => fs.rmSync(work, { recursive: true, force: true }));

let count = 0;
function outsideFile(name, content, mode = 0o644) {
  const dir = path.join(work, `case${++count}`);
  fs.mkdirSync(dir);
  const file = path.join(dir, name);
  fs.writeFileSync(file, content);
  fs.chmodSync(file, mode);
  return file;
}

/** Starts the page from a changed configuration, then hands it the file as a later start would. */
async function openWithConfig(app, change, file) {
  await reloadWithConfig(app, change);
  const r = await app.launchAgain([file]);
  assert.equal(r.code, 0, r.out);
}

const state = (app) => text(app, "save-state");
const body = (app) => value(app, "editor-body");
const rows = (app) =>
  app.exec(() =>
    [...document.querySelectorAll('[data-testid="external-file-row"]')].map((r) => ({
      title: r.querySelector('[data-testid="external-file-title"]').textContent,
      path: r.querySelector('[data-testid="external-file-path"]').textContent,
      open: r.hasAttribute("data-selected"),
    })),
  );
const readme = outsideFile("Readme.MD", "# Hello\n", 0o640);
test(
  "a file named at start-up is listed, opened in place and saved back with its permissions",
  withApp(
    async (app) => {
      await ready(app);
      await waitFor(async () => (await body(app)) === "# Hello\n", "the file in the editor");
      assert.deepEqual(await rows(app), [{ title: "Readme", path: readme, open: true }]);
      assert.equal(await text(app, "external-files").then((t) => t.startsWith("外部文件")), true);
      assert.match(await text(app, "note-count"), / · 1 个外部文件$/);
      // With no notes but a listed file the list is not empty.
      assert.equal(await text(app, "sidebar-empty"), null);
      assert.equal(await text(app, "meta-where"), `外部文件 · ${readme}`);
      assert.equal(await value(app, "editor-title"), "Readme");
      assert.equal(await state(app), "已保存");

      await app.exec(() => {
        const b = document.querySelector('[data-testid="editor-body"]');
        b.focus();
        b.setSelectionRange(b.value.length, b.value.length);
      });
      await typeInBody(app, "more");
      assert.equal(await state(app), "未保存");
      await waitFor(async () => (await state(app)) === "已保存", "the autosave");
      assert.equal(fs.readFileSync(readme, "utf8"), "# Hello\nmore");
      assert.equal(fs.statSync(readme).mode & 0o777, 0o640);
      // Pictures and note actions are not offered for an outside file.
      assert.equal(await app.exec(() => document.querySelector('[data-testid="pin"]').disabled), true);
      assert.equal(await app.exec(() => document.querySelector('[data-testid="delete"]').disabled), true);
    },
    { args: [readme] },
  ),
);

const watched = outsideFile("watched.md", "first\n");
test(
  "another program's change shows in a clean editor; with unsaved edits it asks once and cancel keeps them",
  withApp(async (app) => {
      await ready(app);
      await openWithConfig(app, { externalFileAutoSave: false }, watched);
      await waitFor(async () => (await body(app)) === "first\n", "the file in the editor");
      await sleep(300);
      fs.writeFileSync(watched, "second\n");
      const t0 = Date.now();
      await waitFor(async () => (await body(app)) === "second\n", "the outside change", 4000);
      assert.ok(Date.now() - t0 < 2500, `shown after ${Date.now() - t0} ms`);
      assert.equal(await state(app), "已保存");

      await typeInBody(app, "mine");
      assert.equal(await state(app), "未保存");
      fs.writeFileSync(watched, "third\n");
      // A native question over the window; Escape keeps the edits, and it is not asked again.
      await answer(app, "main", "Escape");
      await noQuestion(app, "main", 3000);
      assert.match(await body(app), /mine/);
      assert.equal(await state(app), "未保存");
      assert.equal(fs.readFileSync(watched, "utf8"), "third\n");

      // Only Ctrl+S writes while outside-file autosave is off.
      await ctrl(app, "s");
      await waitFor(async () => (await state(app)) === "已保存", "the forced save");
      assert.match(fs.readFileSync(watched, "utf8"), /mine/);
  }),
);

const typed = outsideFile("typed.md", "");
test(
  "typing across the app's own saves never reloads the file",
  withApp(
    async (app) => {
      await ready(app);
      await waitFor(async () => (await rows(app)).length === 1, "the file in the list");
      let expected = "";
      for (let i = 0; i < 8; i++) {
        await typeInBody(app, `w${i} `);
        expected += `w${i} `;
        await sleep(450 + (i % 3) * 400);
      }
      await waitFor(async () => (await state(app)) === "已保存", "the last save");
      await sleep(2500);
      assert.equal(await body(app), expected);
      assert.equal(fs.readFileSync(typed, "utf8"), expected);
    },
    { args: [typed] },
  ),
);

test(
  "a second launch with a relative Markdown path saves the dirty note first, then lists and opens the file once",
  withApp(
    async (app) => {
      await ready(app);
      const note = await createNote(app, "n", "note body");
      await reloadWithConfig(app, { noteAutoSave: false });
      await openNote(app, note.id);
      await typeInBody(app, " edited");
      assert.equal(await state(app), "未保存");

      const dir = path.dirname(outsideFile("x.markdown", "from x\n"));
      const r = await app.launchAgain(["x.markdown"], { cwd: dir });
      assert.equal(r.code, 0, r.out);
      const file = path.join(dir, "x.markdown");
      await waitFor(async () => (await body(app)) === "from x\n", "the handed-over file");
      assert.deepEqual(await rows(app), [{ title: "x.markdown", path: file, open: true }]);
      assert.match(noteText(app, note.id), /note body edited/);

      await app.launchAgain([file], { cwd: work });
      await sleep(800);
      assert.equal((await rows(app)).length, 1);
    },
  ),
);

// Saving is the answer that loses nothing, so Return takes it.
for (const [keys, onDisk] of [
  [["Return"], "kept\nedits"],
  [["Escape"], "kept\n"],
]) {
  const file = outsideFile("remove.md", "kept\n");
  test(
    `removing a dirty file from the list asks; ${keys} ${keys[0] === "Return" ? "saves" : "drops"} its edits`,
    withApp(
      async (app) => {
        await ready(app);
        await openWithConfig(app, { externalFileAutoSave: false }, file);
        await waitFor(async () => (await body(app)) === "kept\n", "the file in the editor");
        await app.exec(() => {
          const b = document.querySelector('[data-testid="editor-body"]');
          b.focus();
          b.setSelectionRange(b.value.length, b.value.length);
        });
        await typeInBody(app, "edits");
        await app.exec((s) => document.querySelector(s).click(), sel("external-file-remove"));
        const main = await onScreen(app.environment(), "main");
        const question = await waitFor(() => transientsOf(app.environment(), main)[0], "the question over the window", 15000);
        assert.equal(question.name, "青简");
        await keysInto(app, question.id, "--clearmodifiers", ...keys);
        await waitFor(async () => (await rows(app)).length === 0, "the entry to leave");
        assert.equal(fs.readFileSync(file, "utf8"), onDisk);
        assert.deepEqual(fs.readdirSync(path.dirname(file)), ["remove.md"]);
        assert.equal(await text(app, "editor-empty"), "选择或新建一篇笔记");
      },
    ),
  );
}
