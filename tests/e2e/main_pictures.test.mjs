// Pictures pasted into a note are stored beside it, shown in the preview and
// cleaned once the text no longer names them.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { withApp } from "./lib/harness.mjs";
import { click, createNote, ctrl, noteText, openNote, ready, sel, text, toasts, typeInBody, value, waitFor } from "./lib/mainwin.mjs";

const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAEklEQVR42mNk+M9QzwAEjDAGACCDAv8cI7IoAAAAAElFTkSuQmCC",
  "base64",
);

// What a paste of a copied picture hands the page.
function pastePicture(bytes, type) {
  const dt = new DataTransfer();
  dt.items.add(new File([new Uint8Array(bytes)], "copied", { type }));
  const field = document.querySelector('[data-testid="editor-body"]');
  field.focus();
  field.setSelectionRange(field.value.length, field.value.length);
  const event = new ClipboardEvent("paste", { clipboardData: dt, bubbles: true, cancelable: true });
  field.dispatchEvent(event);
  return event.defaultPrevented;
}

const pictures = (app, id) => {
  const dir = path.join(app.dirs.data, "images", id);
  return fs.existsSync(dir) ? fs.readdirSync(dir).sort() : [];
};

test(
  "a pasted picture lands in images/<note id>/ and shows in the preview; cleaning keeps only named ones",
  withApp(async (app) => {
    await ready(app);
    const note = await createNote(app, "Pics", "caption");
    await openNote(app, note.id);
    assert.equal(await app.exec(pastePicture, [...PNG], "image/png"), true);
    await waitFor(async () => (await value(app, "editor-body")).includes("![](images/"), "the first link");
    assert.equal(await app.exec(pastePicture, [...PNG], "image/jpeg"), true);
    await waitFor(async () => (await value(app, "editor-body")).split("![](").length === 3, "the second link");

    const [first, second] = pictures(app, note.id);
    assert.ok(first && second, `two files: ${pictures(app, note.id)}`);
    const body = await value(app, "editor-body");
    const refs = [...body.matchAll(/!\[\]\((images\/[^)]+)\)/g)].map((m) => m[1]);
    assert.equal(body, `caption\n![](${refs[0]})\n![](${refs[1]})\n`);
    assert.equal(await text(app, "save-state"), "未保存");
    for (const r of refs) assert.deepEqual(fs.readFileSync(path.join(app.dirs.data, r)), PNG);

    // The preview loads both from the data directory.
    const loaded = () =>
      app.exec(() =>
        [...document.querySelectorAll('[data-testid="preview"] img')].map((i) => i.complete && i.naturalWidth),
      );
    await waitFor(async () => {
      const l = await loaded();
      return l.length === 2 && l.every((w) => w === 2);
    }, "the pictures in the preview");

    // Keep only the second link: cleaning removes the first file.
    await waitFor(() => noteText(app, note.id) === body, "the links on disk");
    await ctrl(app, "a");
    await typeInBody(app, `![](${refs[1]})`);
    await click(app, sel("clean-images"));
    await waitFor(async () => (await toasts(app)).includes("已清理 1 张图片"), "the cleaning toast");
    assert.deepEqual(pictures(app, note.id), [path.basename(refs[1])]);
    await click(app, sel("clean-images"));
    await waitFor(async () => (await toasts(app)).includes("没有需要清理的图片"), "nothing more to clean");
  }),
);

test(
  "a picture file dropped on the window is stored through its path; plain text pastes as text",
  withApp(async (app) => {
    await ready(app);
    const note = await createNote(app, "Drop", "");
    await openNote(app, note.id);
    const file = path.join(app.dirs.home, "photo.PNG");
    fs.writeFileSync(file, PNG);
    // The window's drop event, as the native side sends it for a desktop drop.
    await app.execAsync((p) => window.__QUIREPAD__.emit("window://drag-drop", { type: "drop", paths: [p, "/x/readme.txt"] }), file);
    await waitFor(async () => /^!\[\]\(images\/[^)]+\.png\)\n$/i.test(await value(app, "editor-body")), "the dropped picture's link");
    assert.equal(pictures(app, note.id).length, 1);

    const plain = await app.exec(() => {
      const dt = new DataTransfer();
      dt.setData("text/plain", "words");
      const event = new ClipboardEvent("paste", { clipboardData: dt, bubbles: true, cancelable: true });
      document.querySelector('[data-testid="editor-body"]').dispatchEvent(event);
      return event.defaultPrevented;
    });
    assert.equal(plain, false);
  }),
);
