// A new note takes the keyboard: what the user types next goes into its body,
// not into the control that made the note.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { withApp } from "./lib/harness.mjs";
import { click, ctrl, noteText, ready, sel, selectedId, text, typeKeys, waitFor } from "./lib/mainwin.mjs";

const indexedNotes = (app) =>
  JSON.parse(fs.readFileSync(path.join(app.dirs.data, "metadata.json"), "utf8")).notes;

for (const [how, make] of [
  ["the 新建笔记 button", (app) => click(app, sel("new-note"))],
  ["Ctrl+N", (app) => ctrl(app, "n")],
]) {
  test(
    `after ${how}, typed keys land in the new note's body and make no other note`,
    withApp(async (app) => {
      await ready(app);
      await make(app);
      const id = await waitFor(() => selectedId(app), "the new note to open");
      await waitFor(
        () => app.exec((s) => document.activeElement === document.querySelector(s), sel("editor-body")),
        "the body to take the focus",
      );
      // Space and Enter are what pressed the button again before.
      await typeKeys(app, "# Hello world\uE007 more");
      await waitFor(async () => (await text(app, "save-state")) === "已保存" && noteText(app, id) !== "", "the save");
      assert.equal(noteText(app, id), "# Hello world\n more");
      assert.equal(indexedNotes(app).length, 1);
    }),
  );
}
