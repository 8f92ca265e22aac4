// A store of a few thousand notes written on disk before the start: the
// sidebar and the notepad's open list draw only the rows near what is shown,
// yet every note is reached by scrolling, in the order the lists keep, and
// the searches still find by title, preview and file name. Keys and clicks
// go through the X server (xdotool).
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { CATEGORIES, countWords, fileNameFor, preview, writeStore } from "../../bench/notes/dataset.mjs";
import { xdotool } from "./lib/desktop.mjs";
import { withApp } from "./lib/harness.mjs";
import { pointerClick, ready, sel, text, waitFor } from "./lib/mainwin.mjs";

const NOTES = 3000;

// Three notes only one search each can find: by its title, by words of its
// body that only its preview carries, and by its id, which only its file
// name carries.
const MARKED = [
  { id: "5e1f0c2a-0000-4000-8000-00000000aaaa", title: "Quokka plan", content: "an ordinary body" },
  { id: "5e1f0c2a-0000-4000-8000-00000000bbbb", title: "Untold", content: "the zebrafish tank needs cleaning" },
  { id: "c0ffee77-1234-4abc-8def-0123456789ab", title: "Plain", content: "nothing to see" },
];

function seed(app) {
  const entries = writeStore(app.dirs.data, NOTES);
  for (const [i, m] of MARKED.entries()) {
    const fileName = fileNameFor(m.id, m.title);
    fs.writeFileSync(path.join(app.dirs.data, "notes", fileName), m.content);
    const when = new Date(Date.UTC(2025, 0, 1 + i)).toISOString();
    entries.push({ ...m, content: undefined, fileName, category: "", createdAt: when, updatedAt: when, wordCount: countWords(m.content), preview: preview(m.content) });
  }
  for (const e of entries) delete e.content;
  fs.writeFileSync(path.join(app.dirs.data, "metadata.json"), JSON.stringify({ notes: entries }, null, 2));
  return entries;
}

const newestFirst = (list) => [...list].sort((a, b) => (a.updatedAt < b.updatedAt ? 1 : a.updatedAt > b.updatedAt ? -1 : 0));

// Scrolls the list from its top to its end a screenful at a time, and gives
// the ids of the rows met in the order met, and the most rows the page held
// at once. Done in rounds, each well inside the driver's script time.
async function scrollThrough(app, listCss, rowCss, withinCss) {
  const round = (listCss, rowCss, withinCss, fresh) =>
    (async () => {
      const list = document.querySelector(listCss);
      const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      if (fresh) {
        window.__scan = { seen: [], known: new Set(), most: 0, done: false };
        list.scrollTop = 0;
        await frame();
      }
      const scan = window.__scan;
      for (let step = 0; step < 60 && !scan.done; step++) {
        const scope = withinCss ? document.querySelector(withinCss) : document;
        scan.most = Math.max(scan.most, document.querySelectorAll(rowCss).length);
        const top = list.getBoundingClientRect().top;
        for (const row of scope.querySelectorAll(rowCss)) {
          const box = row.getBoundingClientRect();
          // Only rows actually inside the visible part count as reached.
          if (box.bottom <= top || box.top >= top + list.clientHeight) continue;
          const id = row.getAttribute("data-note-id");
          if (!scan.known.has(id)) {
            scan.known.add(id);
            scan.seen.push(id);
          }
        }
        if (list.scrollTop + list.clientHeight >= list.scrollHeight - 1) scan.done = true;
        else {
          list.scrollTop += Math.max(40, list.clientHeight - 60);
          await frame();
          await frame();
        }
      }
      return scan.done ? { seen: scan.seen, most: scan.most } : null;
    })();
  for (let fresh = true; ; fresh = false) {
    const r = await app.execAsync(round, listCss, rowCss, withinCss ?? null, fresh);
    if ("thrown" in r) throw new Error(String(r.thrown));
    if (r.value) return r.value;
  }
}

const rowsIn = (app, css) =>
  app.exec((s) => [...document.querySelectorAll(s)].map((e) => e.getAttribute("data-note-id")), css);

let stored = [];
const options = { before: (app) => void (stored = seed(app)) };

test(
  "with thousands of notes the sidebar starts folded, holds only the rows near the view, and scrolls to every note of an opened category",
  withApp(async (app) => {
    await ready(app);
    await app.mainWindow();
    await waitFor(async () => (await text(app, "note-count")) === `${NOTES + MARKED.length} 篇笔记`, "the count line", 30000);
    const headers = await app.exec(() =>
      [...document.querySelectorAll("[data-category]")].map((g) => [
        g.getAttribute("data-category"),
        g.querySelector('[data-testid="category-count"]').textContent,
        g.querySelectorAll('[data-testid="note-row"]').length,
      ]),
    );
    const inCategory = (c) => stored.filter((n) => n.category === c);
    assert.deepEqual(
      headers,
      [...CATEGORIES].sort((a, b) => a.localeCompare(b)).map((c) => [c, String(inCategory(c).length), 0]),
      "every category is listed with its count and starts folded",
    );
    const loose = newestFirst(inCategory(""));
    assert.ok(loose.length > 500);
    const drawn = await rowsIn(app, '[data-testid="uncategorized"] [data-testid="note-row"]');
    assert.ok(drawn.length > 0 && drawn.length < 100, `rows drawn at start: ${drawn.length}`);
    assert.deepEqual(drawn, loose.slice(0, drawn.length).map((n) => n.id), "the newest loose notes come first");

    const category = CATEGORIES[1];
    await pointerClick(app, "main", `[data-category="${category}"] [data-testid="category-header"]`);
    await waitFor(
      () => app.exec((c) => document.querySelectorAll(`[data-category="${c}"] [data-testid="note-row"]`).length > 0, category),
      "the category to open",
    );
    const { seen, most } = await scrollThrough(app, sel("note-list"), '[data-testid="note-row"]', `[data-category="${category}"]`);
    assert.deepEqual(seen, newestFirst(inCategory(category)).map((n) => n.id), "every note of the category, newest first");
    assert.ok(most < 150, `the page held ${most} rows at once`);

    // The loose notes after the categories are reached the same way, down to the oldest.
    const tail = await scrollThrough(app, sel("note-list"), '[data-testid="note-row"]', sel("uncategorized"));
    assert.deepEqual(tail.seen, loose.map((n) => n.id));
  }, options),
);

test(
  "search among thousands of notes finds by title, by preview and by file name, and clearing it lists them all again",
  withApp(async (app) => {
    await ready(app);
    await app.mainWindow();
    await waitFor(async () => (await text(app, "note-count")) === `${NOTES + MARKED.length} 篇笔记`, "the count line", 30000);
    const cases = [
      ["quokka", MARKED[0].id],
      ["ZEBRAFISH", MARKED[1].id],
      ["c0ffee77", MARKED[2].id],
    ];
    for (const [query, id] of cases) {
      await pointerClick(app, "main", sel("search"));
      await xdotool(app, "key", "ctrl+a", "BackSpace");
      await xdotool(app, "type", "--delay", "30", query);
      await waitFor(async () => (await text(app, "note-count")) === "1 篇笔记", `one match for ${query}`);
      assert.deepEqual(await rowsIn(app, '[data-testid="note-row"]'), [id], query);
      // Every category stays, empty, during the search.
      assert.deepEqual(
        await app.exec(() => [...document.querySelectorAll('[data-testid="category-count"]')].map((e) => e.textContent)),
        CATEGORIES.map(() => "0"),
      );
    }
    await pointerClick(app, "main", '[title="清空搜索"]');
    await waitFor(async () => (await text(app, "note-count")) === `${NOTES + MARKED.length} 篇笔记`, "the cleared search");
    assert.ok((await rowsIn(app, '[data-testid="note-row"]')).length > 0);
  }, options),
);

test(
  "the notepad's open list holds every note of a large store in list order, reached by scrolling, and its search finds by title",
  withApp(async (app) => {
    await ready(app);
    await app.mainWindow();
    await waitFor(
      async () => (await app.invoke("plugin:window|get_all_windows")).value.filter((l) => l.startsWith("notepad-")).length >= 2,
      "two standby notepads",
      20000,
    );
    const label = (await app.invoke("open_notepad_window", { noteId: null, bounds: null })).value;
    await app.window(label);
    await waitFor(() => app.exec(() => document.hasFocus()), "the notepad to have the keyboard");
    await pointerClick(app, label, sel("surface-tab-open"));
    await waitFor(() => app.exec(() => document.querySelectorAll('[data-testid="surface-note-row"]').length > 0), "the rows", 20000);
    const { seen, most } = await scrollThrough(app, sel("surface-list"), '[data-testid="surface-note-row"]');
    assert.deepEqual(seen, newestFirst(stored).map((n) => n.id), "every note, newest first");
    assert.ok(most < 150, `the page held ${most} rows at once`);

    await pointerClick(app, label, sel("surface-search"));
    await xdotool(app, "type", "--delay", "30", "Quokka");
    await waitFor(
      async () => JSON.stringify(await rowsIn(app, '[data-testid="surface-note-row"]')) === JSON.stringify([MARKED[0].id]),
      "the one match",
    );
    await pointerClick(app, label, sel("surface-search-clear"));
    await waitFor(async () => (await rowsIn(app, '[data-testid="surface-note-row"]')).length > 1, "the whole list again");
  }, options),
);

test(
  "after a typed save, a new note, a deleted note and an index edited outside, the sidebar and the notepad's open list hold exactly the whole list",
  withApp(async (app) => {
    await ready(app);
    await app.mainWindow();
    const total = NOTES + MARKED.length;
    await waitFor(async () => (await text(app, "note-count")) === `${total} 篇笔记`, "the count line", 30000);
    await pointerClick(app, "main", sel("quick-notepad"));
    // The pool keeps notepads waiting; the one handed out has the keyboard.
    const pad = await waitFor(async () => {
      for (const l of (await app.invoke("plugin:window|get_all_windows")).value.filter((l) => l.startsWith("notepad-"))) {
        await app.window(l);
        if (await app.exec(() => document.hasFocus())) return l;
      }
      return null;
    }, "the notepad opened from the title bar", 20000);
    await pointerClick(app, pad, sel("surface-tab-open"));
    await waitFor(() => app.exec(() => document.querySelectorAll('[data-testid="surface-note-row"]').length > 0), "the open list", 20000);

    await app.window("main");
    const saved = async (what) => waitFor(async () => (await text(app, "save-state")) === "已保存", what, 20000);
    // Typed at the start of the note's body, where the preview (which the
    // searches read) holds it, and saved.
    const typeAtStart = async (id, words) => {
      await pointerClick(app, "main", `[data-testid="note-row"][data-note-id="${id}"]`);
      await saved("the note to load");
      await pointerClick(app, "main", sel("editor-body"));
      await xdotool(app, "key", "ctrl+Home");
      await xdotool(app, "type", "--delay", "30", words);
      await saved(`the save of "${words}"`);
    };
    const first = (await rowsIn(app, '[data-testid="uncategorized"] [data-testid="note-row"]'))[0];
    await typeAtStart(first, "wombat ");
    // A new note, then the loose note after the saved one deleted from its menu.
    await pointerClick(app, "main", sel("new-note"));
    await waitFor(async () => (await text(app, "note-count")) === `${total + 1} 篇笔记`, "the new note");
    const doomed = (await rowsIn(app, '[data-testid="uncategorized"] [data-testid="note-row"]'))[2];
    await pointerClick(app, "main", `[data-testid="note-row"][data-note-id="${doomed}"]`, 0);
    await xdotool(app, "click", "3");
    await pointerClick(app, "main", '[data-testid="note-menu"] button', 1, "删除笔记");
    await waitFor(async () => (await text(app, "note-count")) === `${total} 篇笔记`, "the deleted note to go");
    // Another program retitles a note in the index; the next save shows it.
    const index = path.join(app.dirs.data, "metadata.json");
    const file = JSON.parse(fs.readFileSync(index, "utf8"));
    const renamed = file.notes.find((n) => n.category === "" && n.id !== first && n.id !== doomed && n.title);
    renamed.title = "Platypus by hand";
    fs.writeFileSync(index, JSON.stringify(file, null, 2));
    await typeAtStart(first, "again ");

    const whole = (await app.invoke("notes_list", {})).value;
    assert.equal(whole.length, total);
    assert.ok(!whole.some((n) => n.id === doomed));
    assert.equal(whole[0].id, first);
    const loose = whole.filter((n) => n.category === "").map((n) => n.id);
    await waitFor(
      async () => JSON.stringify((await scrollThrough(app, sel("note-list"), '[data-testid="note-row"]', sel("uncategorized"))).seen) === JSON.stringify(loose),
      "the sidebar's loose notes to be those of the whole list, in its order",
      30000,
    );
    await pointerClick(app, "main", sel("search"));
    await xdotool(app, "type", "--delay", "30", "platypus");
    await waitFor(async () => (await text(app, "note-count")) === "1 篇笔记", "the title changed outside, found");
    assert.deepEqual(await rowsIn(app, '[data-testid="note-row"]'), [renamed.id]);

    await app.window(pad);
    await waitFor(
      async () => JSON.stringify((await scrollThrough(app, sel("surface-list"), '[data-testid="surface-note-row"]')).seen) === JSON.stringify(whole.map((n) => n.id)),
      "the open list to be the whole list, in its order",
      60000,
    );
    await pointerClick(app, pad, sel("surface-search"));
    await xdotool(app, "type", "--delay", "30", "again wombat");
    await waitFor(
      async () => JSON.stringify(await rowsIn(app, '[data-testid="surface-note-row"]')) === JSON.stringify([first]),
      "the saved text found in the open list",
    );
  }, options),
);
