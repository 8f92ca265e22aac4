import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { withApp } from "./lib/harness.mjs";

const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==",
  "base64",
);

function trashed(app) {
  const dir = path.join(app.dirs.home, ".local", "share", "Trash", "files");
  return fs.existsSync(dir) ? fs.readdirSync(dir) : [];
}

test(
  "notes are created, renamed and deleted from the page, with notes-changed each time",
  withApp(async (app) => {
    await app.mainWindow();
    const r = await app.execAsync(async () => {
      const q = window.__QUIREPAD__;
      const changes = [];
      await q.listen("notes-changed", (e) => changes.push(e.payload));
      const created = await q.invoke("notes_create", { request: { title: "Plan", content: "first", category: "Work" } });
      const updated = await q.invoke("notes_update", {
        id: created.id,
        request: { title: "Plan B", content: "second", category: "Work" },
      });
      let failure = null;
      try {
        await q.invoke("notes_get", { id: "no-such-note" });
      } catch (e) {
        failure = e;
      }
      await new Promise((res) => setTimeout(res, 200));
      return { created, updated, failure, changes };
    });
    const { created, updated, failure, changes } = r.value;
    assert.match(created.fileName, new RegExp(`^${created.id}_Plan\\.md$`));
    assert.equal(updated.fileName, `${created.id}_Plan_B.md`);
    const work = path.join(app.dirs.data, "notes", "Work");
    assert.deepEqual(fs.readdirSync(work), [updated.fileName]);
    assert.equal(fs.readFileSync(path.join(work, updated.fileName), "utf8"), "second");
    assert.ok(trashed(app).includes(created.fileName), `trash holds ${trashed(app)}`);
    assert.deepEqual(failure, {
      code: "noteNotFound",
      message: "Note no-such-note was not found",
      details: { noteId: "no-such-note" },
    });
    assert.deepEqual(changes, [null, null]);

    const del = await app.invoke("notes_delete", { id: created.id });
    assert.deepEqual(del, { ok: true, value: null });
    assert.deepEqual(fs.readdirSync(work), []);
    assert.ok(trashed(app).includes(updated.fileName));
    const index = JSON.parse(fs.readFileSync(path.join(app.dirs.data, "metadata.json"), "utf8"));
    assert.deepEqual(index, { notes: [] });
  }),
);

test(
  "a picture uploaded as raw bytes is stored under its note and loads in the page",
  withApp(async (app) => {
    await app.mainWindow();
    const note = (await app.invoke("notes_create", { request: { title: "Pic", content: "", category: "" } })).value;
    const r = await app.execAsync(
      async (id, bytes) => {
        const q = window.__QUIREPAD__;
        const ref = await q.invoke("images_save", new Uint8Array(bytes), {
          headers: { "x-note-id": id, "x-image-ext": "PNG" },
        });
        const base = await q.invoke("images_get_base_dir");
        const shown = await new Promise((resolve) => {
          const img = new Image();
          img.onload = () => resolve(img.naturalWidth);
          img.onerror = () => resolve(0);
          img.src = q.convertFileSrc(`${base}/${ref}`);
        });
        let refused = null;
        try {
          await q.invoke("images_save", new Uint8Array(bytes), { headers: { "x-note-id": id } });
        } catch (e) {
          refused = e;
        }
        return { ref, shown, refused };
      },
      note.id,
      [...PNG],
    );
    assert.match(r.value.ref, new RegExp(`^images/${note.id}/[0-9a-f-]{36}\\.png$`));
    assert.deepEqual(fs.readFileSync(path.join(app.dirs.data, r.value.ref)), PNG);
    assert.equal(r.value.shown, 1);
    assert.deepEqual(r.value.refused, { code: "invalidPayload", message: "missing x-image-ext header" });
  }),
);

test(
  "moving the data directory announces the new dataDir and its pictures load",
  withApp(async (app) => {
    await app.mainWindow();
    const note = (await app.invoke("notes_create", { request: { title: "Kept", content: "body", category: "" } })).value;
    const { dataDir } = (await app.invoke("config_get")).value;
    const picture = path.join(dataDir, "images", note.id, "p.png");
    fs.mkdirSync(path.dirname(picture), { recursive: true });
    fs.writeFileSync(picture, PNG);
    const chosen = path.join(app.dirs.home, "elsewhere");
    fs.mkdirSync(chosen);
    const r = await app.execAsync(async (dir, id) => {
      const q = window.__QUIREPAD__;
      const seen = [];
      await q.listen("config-changed", (e) => seen.push(e.payload.dataDir));
      const config = await q.invoke("config_migrate_data_dir", { newDataDir: dir });
      await new Promise((res) => setTimeout(res, 200));
      const shown = await new Promise((resolve) => {
        const img = new Image();
        img.onload = () => resolve(true);
        img.onerror = () => resolve(false);
        img.src = q.convertFileSrc(`${config.dataDir}/images/${id}/p.png`);
      });
      return { dataDir: config.dataDir, seen, shown };
    }, chosen, note.id);
    const moved = path.join(chosen, "tamsel");
    assert.equal(r.value.dataDir, moved);
    assert.deepEqual(r.value.seen, [moved]);
    assert.equal(r.value.shown, true);
    assert.ok(fs.existsSync(path.join(moved, "notes", note.fileName)));
  }, {
    // Started as a user starts it, without a data directory fixed by the
    // environment: a fixed one takes the data back at the next opening of
    // the store (a window event, a start-up step), which would race the
    // checks here.
    env: { TAMSEL_QUIREPAD_DATA_DIR: undefined },
  }),
);
