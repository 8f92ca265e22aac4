// Helpers for driving the main window as a user does: its elements are found
// by their data-testid, keys and clicks go through WebDriver unless they
// say they use the real pointer.
import fs from "node:fs";
import path from "node:path";
import { altF4, keysInto, xdotool } from "./desktop.mjs";
import { Keys } from "./webdriver.mjs";
import { geometry, isViewable, transientsOf, windowsWithRole } from "./x11.mjs";

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export const sel = (id) => `[data-testid="${id}"]`;

/** Polls `fn` until it answers something truthy; fails with `what` after the timeout. */
export async function waitFor(fn, what, timeout = 8000) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await fn();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} (last: ${last})`);
    await sleep(40);
  }
}

/**
 * The X window of `label` once it is mapped: under load the window manager
 * may map a window a while after its page is ready.
 */
export async function onScreen(env, label, timeout = 8000) {
  try {
    return await waitFor(() => windowsWithRole(env, label, { onlyVisible: true })[0], `window ${label} on the screen`, timeout);
  } catch (e) {
    const all = windowsWithRole(env, label);
    const states = all.map((id) => `${id}: ${isViewable(env, id) ? "viewable" : "not viewable"}`);
    throw new Error(`${e.message}; windows with that role: ${states.join(", ") || "none"}`);
  }
}

/** Whether no window of `label` is on the screen. */
export const gone = (app, label) => windowsWithRole(app.env, label, { onlyVisible: true }).length === 0;

/**
 * Alt+F4 on the window of `label`, resolved once the window has left the
 * screen: its close waits for a save round, which a loaded machine draws out.
 * `id` is its X window when the caller looked it up ahead, so that the key
 * goes out at once (a close timed against the autosave).
 */
export async function closeWithAltF4(app, label, what, id = null) {
  await altF4(app, id ?? (await onScreen(app.env, label)));
  await waitFor(() => gone(app, label), what, 15000);
}

/** Waits until the keyboard is in the element `testid` of the current window's page, and the page has it. */
export const keyboardIn = (app, testid, what) =>
  waitFor(() => app.exec((id) => document.hasFocus() && document.activeElement?.getAttribute("data-testid") === id, testid), what);

export function text(app, id) {
  return app.exec((s) => document.querySelector(s)?.textContent ?? null, sel(id));
}

export function value(app, id) {
  return app.exec((s) => document.querySelector(s)?.value ?? null, sel(id));
}

export async function click(app, css) {
  await app.session.click(await app.session.find(css));
}

/** Waits for the page's first load of notes and categories to end. */
export async function ready(app) {
  await app.mainWindow();
  await waitFor(() => app.exec(() => !!document.querySelector('[data-testid="editor"]')), "the main window");
  await waitFor(
    () => app.exec(() => document.querySelector('[data-testid="save-state"]')?.textContent !== undefined),
    "the editor",
  );
}

export async function createNote(app, title, content, category = "") {
  const r = await app.invoke("notes_create", { request: { title, content, category } });
  if (!r.ok) throw new Error(JSON.stringify(r.error));
  return r.value;
}

/**
 * Clicks the row of a note in the sidebar and waits until the editor shows
 * it, saved (`saved` is that state's text in the interface language).
 */
export async function openNote(app, id, saved = "已保存") {
  const row = `[data-testid="note-row"][data-note-id="${id}"]`;
  const selected = () => app.exec((s) => document.querySelector(s)?.hasAttribute("data-selected"), row);
  await waitFor(() => app.exec((s) => !!document.querySelector(s), row), `the row of ${id}`);
  // A list reload that a note created just before brings in can move the
  // rows between the click's aim and its landing; a user clicks again.
  for (let attempt = 1; ; attempt++) {
    await click(app, row);
    try {
      await waitFor(selected, `${id} to open`, attempt < 3 ? 3000 : 8000);
      break;
    } catch (e) {
      if (attempt === 3) throw e;
    }
  }
  await waitFor(async () => (await text(app, "save-state")) === saved, "the note to load");
}

/** Types through the keyboard into the body (keys land at the caret). */
export async function typeInBody(app, keys) {
  const body = await app.session.find(sel("editor-body"));
  await app.session.sendKeys(body, keys);
}

/** Types into whatever has the keyboard focus, as a user's keyboard does. */
export async function typeKeys(app, keys) {
  const actions = [...keys].flatMap((k) => [
    { type: "keyDown", value: k },
    { type: "keyUp", value: k },
  ]);
  await app.session.performActions([{ type: "key", id: "keyboard", actions }]);
  await app.session.releaseActions();
}

/** Ctrl (or Shift) held while `key` is pressed. */
export async function chord(app, modifier, key) {
  await app.session.performActions([
    {
      type: "key",
      id: "keyboard",
      actions: [
        { type: "keyDown", value: modifier },
        { type: "keyDown", value: key },
        { type: "keyUp", value: key },
        { type: "keyUp", value: modifier },
      ],
    },
  ]);
  await app.session.releaseActions();
}

export const ctrl = (app, key) => chord(app, Keys.Control, key);

/** The Markdown file of a note as the index names it. */
export function noteFile(app, id) {
  const index = JSON.parse(fs.readFileSync(path.join(app.dirs.data, "metadata.json"), "utf8"));
  const entry = index.notes.find((n) => n.id === id);
  if (!entry) return null;
  return path.join(app.dirs.data, "notes", entry.category ?? "", entry.fileName);
}

export function noteText(app, id) {
  const file = noteFile(app, id);
  return file && fs.existsSync(file) ? fs.readFileSync(file, "utf8") : null;
}

/** The id of the note open in the editor. */
export function selectedId(app) {
  return app.exec(() => document.querySelector('[data-testid="note-row"][data-selected]')?.getAttribute("data-note-id") ?? null);
}

/** Texts of the toasts on screen. */
export function toasts(app) {
  return app.exec(() => [...document.querySelectorAll('[role="alert"]')].map((e) => e.textContent));
}

/** Changes the configuration on disk and reloads the page so it starts from it. */
export async function reloadWithConfig(app, change) {
  const config = (await app.invoke("config_get")).value;
  const r = await app.invoke("config_save", { config: { ...config, ...change } });
  if (!r.ok) throw new Error(JSON.stringify(r.error));
  await app.exec(() => location.reload());
  await sleep(300);
  await app.waitForBridge();
  await ready(app);
}

/**
 * A real pointer click (XTest), or `clicks` of them in a row (0: the pointer
 * only moves there), on the middle of an element of the page of window
 * `label`, the current one: the first matching `css`, whose text is `text`
 * when that is given.
 */
export async function pointerClick(app, label, css, clicks = 1, text = null) {
  const env = app.environment();
  const id = await onScreen(env, label);
  const at = geometry(env, id);
  const r = await app.exec(
    (s, t) => {
      const el = [...document.querySelectorAll(s)].find((e) => t === null || e.textContent.trim() === t);
      const b = el.getBoundingClientRect();
      return { x: b.x + b.width / 2, y: b.y + b.height / 2, scale: window.devicePixelRatio };
    },
    css,
    text,
  );
  const x = Math.round(at.x + r.x * r.scale), y = Math.round(at.y + r.y * r.scale);
  const click = clicks > 0 ? ["click", "--repeat", String(clicks), "1"] : [];
  await xdotool(app, "mousemove", "--sync", String(x), String(y), ...click);
}

/** Deletes a note from its row's menu in the main window, with the real pointer. */
export async function deleteFromMenu(app, id) {
  await app.mainWindow();
  const row = `[data-testid="note-row"][data-note-id="${id}"]`;
  await waitFor(() => app.exec((s) => !!document.querySelector(s), row), "the note's row");
  await pointerClick(app, "main", row, 0);
  await xdotool(app, "click", "3");
  await waitFor(() => app.exec(() => !!document.querySelector('[data-testid="note-menu"]')), "the note menu");
  await pointerClick(app, "main", '[data-testid="note-menu"] button', 1, "删除笔记");
}

/** The keyboard in the main editor's body with the caret at its end, as a user's click and Ctrl+End leave it. */
export async function caretAtBodyEnd(app) {
  await pointerClick(app, "main", sel("editor-body"));
  await keyboardIn(app, "editor-body", "the editor body to have the keyboard");
  await xdotool(app, "key", "ctrl+End");
}

// The page's questions are native boxes over the window that asks.
export const questionsOver = async (app, label) => transientsOf(app.environment(), await onScreen(app.env, label));
export const questionOver = (app, label) =>
  waitFor(async () => (await questionsOver(app, label))[0], `a question over ${label}`, 15000);

/** Answers the question with real keys: Escape keeps the text, Alt+O takes OK. */
export async function answer(app, label, keys) {
  const box = await questionOver(app, label);
  await keysInto(app, box.id, "--clearmodifiers", keys);
  await waitFor(async () => (await questionsOver(app, label)).length === 0, `the question over ${label} to close`);
}

/** No question comes up over the window for `ms`. */
export async function noQuestion(app, label, ms) {
  for (const end = Date.now() + ms; Date.now() < end; await sleep(100)) {
    const open = await questionsOver(app, label);
    if (open.length > 0) throw new Error(`a question over ${label}: ${JSON.stringify(open)}`);
  }
}
