// Moving the data directory through the real folder dialog, driven by keys
// and the pointer as a user drives it: the settings panel's button, the GTK
// folder chooser, the confirmation, and the files and config.json after.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { xdotool } from "./lib/desktop.mjs";
import { withApp } from "./lib/harness.mjs";
import { click, onScreen, pointerClick, ready, sel, sleep, text, toasts, waitFor } from "./lib/mainwin.mjs";
import { transientsOf } from "./lib/x11.mjs";

const keys = (app, ...k) => xdotool(app, "key", "--clearmodifiers", "--delay", "150", ...k);

// The folder chooser opens on the home folder, which holds "alpha" and
// "elsewhere" (sorted by name), and "elsewhere" holds "inside".
const cases = [
  {
    name: "a folder navigated into with the keys and chosen with Open",
    folder: "elsewhere",
    async choose(app) {
      await keys(app, "Down", "Down", "Return");  // into "elsewhere"
      await sleep(500);
      await keys(app, "alt+o");
    },
  },
  {
    name: "a typed path (Ctrl+L, the path, Enter)",
    folder: "alpha",
    async choose(app, home) {
      await keys(app, "ctrl+l");
      await xdotool(app, "type", "--delay", "60", path.join(home, "alpha"));
      await sleep(500);
      await keys(app, "Return");
    },
  },
];

// Opens the settings panel, presses the data directory's button with the
// pointer, chooses `c.folder` in the folder dialog with the keys and accepts
// the confirmation that follows with Return.
async function moveThroughTheDialog(app, c) {
  const env = app.environment();
  const home = app.dirs.home;
  await click(app, sel("settings"));
  await waitFor(() => app.exec(() => !!document.querySelector('[data-testid="data-dir-choose"]')), "the settings panel");
  const main = await onScreen(env, "main");
  await pointerClick(app, "main", sel("data-dir-choose"));
  const chooser = await waitFor(
    () => transientsOf(env, main).find((w) => w.role === "GtkFileChooserDialog"),
    "the folder dialog over the main window",
    15000,
  );
  await xdotool(app, "windowactivate", "--sync", chooser.id);
  await sleep(500);  // the folder's listing
  await c.choose(app, home);

  const question = await waitFor(
    () => transientsOf(env, main).find((w) => w.role !== "GtkFileChooserDialog"),
    "the confirmation after the folder was chosen",
    15000,
  );
  assert.equal(question.name, "青简");
  assert.equal(transientsOf(env, main).filter((w) => w.role === "GtkFileChooserDialog").length, 0);
  await xdotool(app, "windowactivate", "--sync", question.id);
  await keys(app, "Return");
}

function makeFolders(home) {
  fs.mkdirSync(path.join(home, "alpha"));
  fs.mkdirSync(path.join(home, "elsewhere", "inside"), { recursive: true });
}

for (const c of cases) {
  test(
    `the data directory moves to ${c.name}`,
    withApp(
      async (app) => {
        await ready(app);
        const home = app.dirs.home;
        makeFolders(home);
        const note = (await app.invoke("notes_create", { request: { title: "Kept", content: "body", category: "" } })).value;
        const before = (await app.invoke("config_get")).value.dataDir;
        assert.ok(fs.existsSync(path.join(before, "notes", note.fileName)));

        await moveThroughTheDialog(app, c);

        const moved = path.join(home, c.folder, "tamsel");
        await waitFor(async () => (await text(app, "data-dir")) === moved, "the panel to show the new directory", 15000);
        const stored = JSON.parse(fs.readFileSync(path.join(app.dirs.config, "config.json"), "utf8"));
        assert.equal(stored.dataDir, moved);
        assert.equal(fs.readFileSync(path.join(moved, "notes", note.fileName), "utf8").includes("body"), true);
        assert.ok(fs.existsSync(path.join(moved, "metadata.json")));
        assert.equal(fs.existsSync(path.join(before, "notes")), false, "the old notes folder is removed");
        assert.equal(fs.existsSync(path.join(before, "metadata.json")), false);
      },
      // As a user starts it: a data directory fixed by the environment would
      // take the data back at the next opening of the store.
      { env: { TAMSEL_QUIREPAD_DATA_DIR: undefined } },
    ),
  );
}

// The harness names the data directory through TAMSEL_QUIREPAD_DATA_DIR: every
// start reads that folder, so the notes stay in it and the move is refused.
test(
  "a data directory the environment names is not moved, and its notes stay listed after a restart",
  withApp(async (app) => {
    await ready(app);
    makeFolders(app.dirs.home);
    const note = (await app.invoke("notes_create", { request: { title: "Kept", content: "body", category: "" } })).value;
    await waitFor(async () => (await text(app, "note-count")) === "1 篇笔记", "the note in the list");
    const config = fs.readFileSync(path.join(app.dirs.config, "config.json"), "utf8");
    const items = fs.readdirSync(app.dirs.data).sort();

    await moveThroughTheDialog(app, cases[1]);

    const refusal = "数据目录由环境变量 TAMSEL_QUIREPAD_DATA_DIR 指定，不能在设置中迁移";
    await waitFor(async () => (await toasts(app)).includes(refusal), "the refusal naming the variable", 15000);
    assert.equal(await text(app, "data-dir"), app.dirs.data);
    assert.equal(await text(app, "note-count"), "1 篇笔记");
    assert.deepEqual(fs.readdirSync(path.join(app.dirs.home, "alpha")), [], "nothing copied");
    assert.equal(fs.readFileSync(path.join(app.dirs.config, "config.json"), "utf8"), config);
    assert.deepEqual(fs.readdirSync(app.dirs.data).sort(), items);
    assert.ok(fs.existsSync(path.join(app.dirs.data, "notes", note.fileName)));

    await app.restart();
    await ready(app);
    await waitFor(async () => (await text(app, "note-count")) === "1 篇笔记", "the note listed after the restart", 15000);
    assert.ok(await app.exec((id) => !!document.querySelector(`[data-note-id="${id}"]`), note.id));
  }),
);
