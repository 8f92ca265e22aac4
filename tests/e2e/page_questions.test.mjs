// The questions the main window asks inside its page answer to real keys
// (XTest): the keyboard moves into the question, Tab stays among its
// answers, Enter takes the focused one and Escape the one that loses nothing.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { visibleWindows, xdotool } from "./lib/desktop.mjs";
import { withApp } from "./lib/harness.mjs";
import { caretAtBodyEnd, createNote, openNote, pointerClick, ready, sel, selectedId, sleep, waitFor } from "./lib/mainwin.mjs";

const focusedText = (app) => app.exec(() => document.activeElement?.textContent ?? null);
const focusInside = (app, css) => app.exec((s) => !!document.querySelector(s)?.contains(document.activeElement), css);
const shown = (app, css) => app.exec((s) => !!document.querySelector(s), css);
// A quick notepad on the screen: what the title bar's first button opens.
const padsOnScreen = (app) => visibleWindows(app, "青简便签");

test(
  "the note delete question: Escape and Enter on the first focus keep the note, Tab then Enter deletes, Tab goes round its two answers",
  withApp(async (app) => {
    await ready(app);
    const keep = await createNote(app, "Keep", "kept");
    const doomed = await createNote(app, "Doomed", "to delete");
    await openNote(app, doomed.id);
    await caretAtBodyEnd(app);

    const ask = async () => {
      // Off the button first: a synced move to where the pointer already is waits for a motion that never comes.
      await xdotool(app, "mousemove_relative", "--", "-20", "20");
      await pointerClick(app, "main", sel("delete"));
      await waitFor(() => shown(app, sel("delete-confirm")), "the question");
      await waitFor(async () => (await focusedText(app)) === "取消", "the keyboard on 取消");
    };
    const answered = () => waitFor(async () => !(await shown(app, sel("delete-confirm"))), "the question to go");

    for (const keys of [["Escape"], ["Return"], ["Tab", "Tab", "Return"], ["shift+Tab", "shift+Tab", "Return"]]) {
      await ask();
      await xdotool(app, "key", "--delay", "30", ...keys);
      await answered();
      assert.equal(await selectedId(app), doomed.id, `${keys.join(" ")} kept the note`);
      // The keyboard is back in the body it came from.
      await waitFor(() => app.exec(() => document.activeElement?.dataset.testid === "editor-body"), `the body's keyboard after ${keys}`);
    }

    await ask();
    for (const want of ["删除", "取消", "删除"]) {
      await xdotool(app, "key", "Tab");
      await waitFor(async () => (await focusedText(app)) === want, `Tab to ${want}`);
      assert.ok(await focusInside(app, sel("delete-confirm")));
    }
    await xdotool(app, "key", "Return");
    await waitFor(async () => (await selectedId(app)) === keep.id, "the other note after the delete");
    assert.deepEqual(await padsOnScreen(app), []);
  }),
);

test(
  "the category delete question: Escape goes back, Tab then Enter deletes the category and never reaches the title bar",
  withApp(async (app) => {
    await ready(app);
    await app.invoke("categories_create", { name: "drafts" });
    const header = '[data-category="drafts"] [data-testid="category-header"]';
    await waitFor(() => shown(app, header), "the category");
    const ask = async () => {
      await pointerClick(app, "main", header, 0);
      await xdotool(app, "click", "3");
      await waitFor(() => shown(app, sel("category-menu")), "the category menu");
      await pointerClick(app, "main", `${sel("category-menu")} button`, 1, "删除分类");
      await waitFor(() => shown(app, sel("category-delete-confirm")), "the question");
      await waitFor(async () => (await focusedText(app)) === "取消", "the keyboard on 取消");
    };

    await ask();
    await xdotool(app, "key", "Escape");
    await waitFor(async () => !(await shown(app, sel("category-delete-confirm"))), "Escape to leave the question");
    assert.ok(await shown(app, sel("category-menu")), "the menu's first page stays");
    // Tab from there stays in the menu too.
    await xdotool(app, "key", "Tab");
    await waitFor(() => focusInside(app, sel("category-menu")), "Tab into the menu");
    await xdotool(app, "key", "Escape");
    await waitFor(async () => !(await shown(app, sel("category-menu"))), "Escape to close the menu");

    await ask();
    await xdotool(app, "key", "--delay", "30", "Return");
    await waitFor(async () => !(await shown(app, sel("category-delete-confirm"))), "Enter on 取消");
    assert.ok(await shown(app, header), "Enter on 取消 kept the category");
    await xdotool(app, "key", "Escape");
    await waitFor(async () => !(await shown(app, sel("category-menu"))), "the menu to close");

    await ask();
    await xdotool(app, "key", "--delay", "30", "Tab", "Return");
    await waitFor(async () => !(await shown(app, header)), "the category to go");
    assert.ok(!fs.existsSync(path.join(app.dirs.data, "notes", "drafts")));
    await sleep(500);
    assert.deepEqual(await padsOnScreen(app), [], "no quick notepad opened");
  }),
);
