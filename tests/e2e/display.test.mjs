// The display every test gets, as the tests rely on it: a keyboard map
// changed by the test's first XTest key would have the window manager drop
// and take back its key grabs just as that key's chord comes, and the
// chord would reach the focused window instead of the window manager.
import assert from "node:assert/strict";
import { test } from "node:test";
import { watchKeyboardMap } from "./lib/desktop.mjs";
import { withApp } from "./lib/harness.mjs";
import { closeWithAltF4, ready } from "./lib/mainwin.mjs";
import { quickNote } from "./lib/surface.mjs";

test(
  "a test's first key, Alt+F4 on a quick note, closes it and changes no keyboard map on the way",
  withApp(async (app) => {
    await ready(app);
    const label = await quickNote(app);
    const map = await watchKeyboardMap(app);
    await closeWithAltF4(app, label, "the pad off the screen");
    assert.equal(await map.changes(), 0, "keyboard map changes the server announced");
  }),
);
