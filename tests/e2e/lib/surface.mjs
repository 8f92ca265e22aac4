// Quick notes and tiles as the tests reach them: the page's commands, the
// notes on disk, and a quick note opened with the keyboard in its body.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { xdotool } from "./desktop.mjs";
import { keyboardIn, pointerClick, value, waitFor } from "./mainwin.mjs";

export async function ok(app, cmd, args) {
  const r = await app.invoke(cmd, args);
  assert.ok(r.ok, `${cmd}: ${JSON.stringify(r.error)}`);
  return r.value;
}

/** The stored notes with the text of their files. */
export function storedNotes(app) {
  const file = path.join(app.dirs.data, "metadata.json");
  if (!fs.existsSync(file)) return [];
  return JSON.parse(fs.readFileSync(file, "utf8")).notes.map((n) => ({
    ...n,
    text: fs.readFileSync(path.join(app.dirs.data, "notes", n.category ?? "", n.fileName), "utf8"),
  }));
}

/** Opens a quick note from the main window and switches to it once its body has the keyboard. */
export async function quickNote(app, bounds = null) {
  await app.mainWindow();
  // Standby pages join the pool once they listen; give them the time.
  await waitFor(
    async () => (await ok(app, "plugin:window|get_all_windows")).filter((l) => l.startsWith("notepad-")).length >= 2,
    "two standby notepads",
  );
  const label = await ok(app, "open_notepad_window", { noteId: null, bounds });
  await app.window(label);
  await keyboardIn(app, "surface-body", "the body to have the keyboard");
  return label;
}

/** A quick note on `id`, its body holding the keyboard with the caret at its end. */
export async function padOn(app, id) {
  const label = await ok(app, "open_notepad_window", { noteId: id, bounds: { x: 1500, y: 700, width: 300, height: 300 } });
  await app.window(label);
  await waitFor(async () => (await value(app, "surface-body")) !== "", "the note in the pad");
  await pointerClick(app, label, '[data-testid="surface-body"]');
  await keyboardIn(app, "surface-body", "the pad's body to have the keyboard");
  await xdotool(app, "key", "ctrl+End");
  return label;
}
