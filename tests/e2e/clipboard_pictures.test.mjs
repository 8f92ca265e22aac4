// Pictures that another program put on the X clipboard, pasted with a real
// Ctrl+V: the engine hands the page no file for them, so this proves the
// native read as well as the page's half.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { clipboardOwner, offerClipboard, xdotool } from "./lib/desktop.mjs";
import { withApp } from "./lib/harness.mjs";
import { caretAtBodyEnd, createNote, keyboardIn, openNote, ready, sleep, text, toasts, value, waitFor } from "./lib/mainwin.mjs";

const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAEklEQVR42mNk+M9QzwAEjDAGACCDAv8cI7IoAAAAAElFTkSuQmCC",
  "base64",
);
const MiB = 1024 * 1024;

const pictures = (app, id) => {
  const dir = path.join(app.dirs.data, "images", id);
  return fs.existsSync(dir) ? fs.readdirSync(dir).sort() : [];
};

function writeFile(app, name, bytes) {
  const file = path.join(app.dirs.home, name);
  fs.writeFileSync(file, bytes);
  return file;
}

/** Clicks into the main window's body with the real pointer and puts the caret at its end with real keys. */
test(
  "Ctrl+V of a picture on the X clipboard stores it under images/<note id>/ and links it at the caret, undoably; text stays text",
  withApp(async (app) => {
    await ready(app);
    const note = await createNote(app, "Pics", "caption");
    await openNote(app, note.id);
    await caretAtBodyEnd(app);

    await offerClipboard(app, writeFile(app, "pic.png", PNG), "image/png");
    await xdotool(app, "key", "ctrl+v");
    const body = await waitFor(async () => {
      const v = await value(app, "editor-body");
      return v.includes("![](") && v;
    }, "the picture's link");
    const [file] = pictures(app, note.id);
    assert.ok(file?.endsWith(".png"), `a png under images/${note.id}/: ${pictures(app, note.id)}`);
    assert.equal(body, `caption\n![](images/${note.id}/${file})\n`);
    assert.deepEqual(fs.readFileSync(path.join(app.dirs.data, "images", note.id, file)), PNG);
    assert.equal(await text(app, "save-state"), "未保存");

    await xdotool(app, "key", "ctrl+z");
    await waitFor(async () => (await value(app, "editor-body")) === "caption", "the paste undone");

    await offerClipboard(app, writeFile(app, "words.txt", "plain words"), "UTF8_STRING");
    await xdotool(app, "key", "ctrl+v");
    await waitFor(async () => (await value(app, "editor-body")) === "captionplain words", "the text pasted as text");
    assert.deepEqual(pictures(app, note.id), [file]);
  }),
);

// The engine reads a pasted picture from the owner too, and xclip serves one
// requestor at a time in small pieces: with every test of the suite running
// beside it, 20 MiB through the X server twice has taken over 30 s.
const BIG_TRANSFER = 90000;

test(
  "a clipboard picture of exactly 20 MiB is stored; one byte more is refused with the size message",
  withApp(async (app) => {
    await ready(app);
    const note = await createNote(app, "Big", "");
    await openNote(app, note.id);
    await caretAtBodyEnd(app);
    const cases = [
      { size: 20 * MiB + 1, stored: false },
      { size: 20 * MiB, stored: true },
    ];
    for (const { size, stored } of cases) {
      const bytes = Buffer.alloc(size);
      PNG.copy(bytes);
      await offerClipboard(app, writeFile(app, `big-${size}.png`, bytes), "image/png");
      await xdotool(app, "key", "ctrl+v");
      if (stored) {
        await waitFor(async () => (await value(app, "editor-body")).startsWith("![]("), `the link of ${size} bytes`, BIG_TRANSFER);
        const [file] = pictures(app, note.id);
        assert.equal(fs.statSync(path.join(app.dirs.data, "images", note.id, file)).size, size);
      } else {
        await waitFor(
          async () => (await toasts(app)).includes("图片文件过大（上限 20 MB）"),
          `the size message for ${size} bytes`,
          BIG_TRANSFER,
        );
        assert.equal(await value(app, "editor-body"), "");
        assert.deepEqual(pictures(app, note.id), []);
      }
    }
  }),
);

test(
  "Ctrl+V of a clipboard picture in a quick notepad makes the note and links the picture stored under its id",
  withApp(async (app) => {
    await ready(app);
    await waitFor(async () => {
      const r = await app.invoke("plugin:window|get_all_windows");
      return r.ok && r.value.filter((l) => l.startsWith("notepad-")).length >= 2;
    }, "two standby notepads");
    const opened = await app.invoke("open_notepad_window", { noteId: null, bounds: null });
    assert.ok(opened.ok, JSON.stringify(opened.error));
    await app.window(opened.value);
    await keyboardIn(app, "surface-body", "the notepad body to have the keyboard");

    await offerClipboard(app, writeFile(app, "pic.png", PNG), "image/png");
    await xdotool(app, "key", "ctrl+v");
    const body = await waitFor(async () => {
      const v = await value(app, "surface-body");
      return v.includes("![](") && v;
    }, "the picture's link in the notepad");
    const id = /^!\[\]\(images\/([^/]+)\/[^)]+\.png\)\n$/.exec(body)?.[1];
    assert.ok(id, `one link on its own line: ${JSON.stringify(body)}`);
    const [file] = pictures(app, id);
    assert.equal(body, `![](images/${id}/${file})\n`);
    assert.deepEqual(fs.readFileSync(path.join(app.dirs.data, "images", id, file)), PNG);
    const index = JSON.parse(fs.readFileSync(path.join(app.dirs.data, "metadata.json"), "utf8"));
    assert.ok(index.notes.some((n) => n.id === id), "the note the picture belongs to is stored");
  }),
);

// An owner that hands its picture over one byte every 9 s, each piece in
// time for a requestor that waits for the next one only so long.
const trickling = (app) =>
  clipboardOwner(app, { prefix: writeFile(app, "slow.png", PNG), total: 1000, piece: 1, everyMs: 9000 });

test(
  "a paste from an owner that trickles one byte every 9 s fails with the paste message within 30 s; the next picture pasted is stored",
  withApp(async (app) => {
    await ready(app);
    const note = await createNote(app, "Slow", "");
    await openNote(app, note.id);
    await caretAtBodyEnd(app);

    const owner = await trickling(app);
    const pasted = Date.now();
    await xdotool(app, "key", "ctrl+v");
    await waitFor(async () => (await toasts(app)).includes("图片粘贴失败"), "the paste message", 40000);
    assert.ok(Date.now() - pasted < 30000, `given up after ${Date.now() - pasted} ms`);
    assert.equal(await value(app, "editor-body"), "");
    owner.kill();

    await offerClipboard(app, writeFile(app, "pic.png", PNG), "image/png");
    await xdotool(app, "key", "ctrl+v");
    await waitFor(async () => (await value(app, "editor-body")).startsWith("![]("), "the next picture's link", 15000);
    const [file] = pictures(app, note.id);
    assert.deepEqual(fs.readFileSync(path.join(app.dirs.data, "images", note.id, file)), PNG);
  }),
);

test(
  "a picture pasted while a trickling owner's read still waits is stored at once, and the read it replaced says nothing",
  withApp(async (app) => {
    await ready(app);
    const note = await createNote(app, "Again", "");
    await openNote(app, note.id);
    await caretAtBodyEnd(app);

    const owner = await trickling(app);
    await xdotool(app, "key", "ctrl+v");
    // The application's own read (the engine reads the clipboard as well).
    await owner.transfer((into) => into.startsWith("QUIREPAD_"), "the first paste's read");
    await offerClipboard(app, writeFile(app, "pic.png", PNG), "image/png");
    const again = Date.now();
    await xdotool(app, "key", "ctrl+v");
    const body = await waitFor(async () => {
      const v = await value(app, "editor-body");
      return v.startsWith("![](") && v;
    }, "the second paste's link", 15000);
    assert.ok(Date.now() - again < 15000);
    const [file] = pictures(app, note.id);
    assert.equal(body, `![](images/${note.id}/${file})\n`);
    // Long enough for the replaced read to have answered had it not been ended.
    await sleep(1000);
    assert.deepEqual(await toasts(app), []);
    assert.equal(await value(app, "editor-body"), body);
  }),
);

test(
  "an owner that states its size is held to 20 MiB by the stated size and by the bytes it sends",
  withApp(async (app) => {
    await ready(app);
    const note = await createNote(app, "Stated", "");
    await openNote(app, note.id);
    const prefix = writeFile(app, "head.png", PNG);
    // The size is a lower bound: one byte more stated refuses the picture
    // before its bytes, one byte more sent refuses it on the way.
    const cases = [
      { what: "states one byte more than it sends", stated: 20 * MiB + 1, total: 20 * MiB, stored: false },
      { what: "states and sends 20 MiB", stated: 20 * MiB, total: 20 * MiB, stored: true },
      { what: "states little, sends 20 MiB + 1", stated: 1, total: 20 * MiB + 1, stored: false },
      { what: "states little, sends 20 MiB", stated: 1, total: 20 * MiB, stored: true },
    ];
    const links = async () => (await value(app, "editor-body")).split("![](").length - 1;
    for (const { what, stated, total, stored } of cases) {
      await waitFor(async () => (await toasts(app)).length === 0, "the last message to go", 30000);
      await caretAtBodyEnd(app);
      const before = { files: pictures(app, note.id), links: await links() };
      await clipboardOwner(app, { prefix, total, stated });
      await xdotool(app, "key", "ctrl+v");
      if (stored) {
        await waitFor(async () => (await links()) > before.links, `${what}: the link`, BIG_TRANSFER);
        const added = pictures(app, note.id).filter((f) => !before.files.includes(f));
        assert.equal(added.length, 1, what);
        assert.equal(fs.statSync(path.join(app.dirs.data, "images", note.id, added[0])).size, total, what);
      } else {
        await waitFor(async () => (await toasts(app)).includes("图片文件过大（上限 20 MB）"), `${what}: the size message`, BIG_TRANSFER);
        assert.deepEqual(pictures(app, note.id), before.files, what);
        assert.equal(await links(), before.links, what);
      }
    }
  }),
);
