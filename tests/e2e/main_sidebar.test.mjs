// The notes sidebar: search, grouping, moving notes, categories and the menus.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { withApp } from "./lib/harness.mjs";
import { click, createNote, noteText, ready, sel, sleep, text, toasts, waitFor } from "./lib/mainwin.mjs";
import { ELEMENT_KEY, Keys } from "./lib/webdriver.mjs";

// What the list shows: each category header with its count and whether it is
// open, the titles of the rows inside, then the uncategorised rows.
function listed(app) {
  return app.exec(() => {
    const out = [];
    for (const g of document.querySelectorAll("[data-category]")) {
      const body = g.querySelector(".category-body");
      out.push([
        g.querySelector('[data-testid="category-name"]')?.textContent,
        g.querySelector('[data-testid="category-count"]').textContent,
        body.classList.contains("expanded") ? "open" : "shut",
        [...g.querySelectorAll('[data-testid="note-title"]')].map((e) => e.textContent),
      ]);
    }
    const loose = document.querySelector('[data-testid="uncategorized"]');
    out.push(["", [...loose.querySelectorAll('[data-testid="note-title"]')].map((e) => e.textContent)]);
    return out;
  });
}

async function rightClick(app, css) {
  const el = await app.session.find(css);
  await app.session.performActions([
    {
      type: "pointer",
      id: "mouse",
      parameters: { pointerType: "mouse" },
      actions: [
        { type: "pointerMove", origin: { [ELEMENT_KEY]: el }, x: 0, y: 0 },
        { type: "pointerDown", button: 2 },
        { type: "pointerUp", button: 2 },
      ],
    },
  ]);
  await app.session.releaseActions();
}

async function menuItem(app, menu, label) {
  await waitFor(
    () =>
      app.exec(
        (m, l) => [...document.querySelectorAll(`[data-testid="${m}"] button`)].some((b) => b.textContent === l),
        menu,
        label,
      ),
    `${label} in the ${menu}`,
  );
  await app.exec(
    (m, l) => [...document.querySelectorAll(`[data-testid="${m}"] button`)].find((b) => b.textContent === l).click(),
    menu,
    label,
  );
}

const header = (name) => `[data-category="${name}"] [data-testid="category-header"]`;

test(
  "search filters the notes and keeps every category, grouped and counted",
  withApp(async (app) => {
    await ready(app);
    await app.invoke("categories_create", { name: "Zeta" });
    await createNote(app, "Milk run", "buy milk", "Work");
    await createNote(app, "Budget", "numbers", "Work");
    await createNote(app, "Loose milk", "", "");
    // Categories known at the first load start collapsed.
    await app.exec(() => location.reload());
    await sleep(300);
    await app.waitForBridge();
    await ready(app);
    await waitFor(async () => (await text(app, "note-count")) === "3 篇笔记", "the list");
    assert.deepEqual(await listed(app), [
      ["Zeta", "0", "shut", []],
      ["Work", "2", "shut", []],
      ["", ["Loose milk"]],
    ]);
    await click(app, header("Work"));
    await waitFor(async () => (await listed(app))[1][2] === "open", "Work to open");
    assert.deepEqual((await listed(app))[1], ["Work", "2", "open", ["Budget", "Milk run"]]);

    const search = await app.session.find(sel("search"));
    await app.session.sendKeys(search, "MILK");
    await waitFor(async () => (await text(app, "note-count")) === "2 篇笔记", "the filtered count");
    assert.deepEqual(await listed(app), [
      ["Zeta", "0", "shut", []],
      ["Work", "1", "open", ["Milk run"]],
      ["", ["Loose milk"]],
    ]);
    await app.session.sendKeys(search, "shake");
    await waitFor(async () => (await text(app, "sidebar-empty")) === "没有匹配的笔记", "no results");
    await click(app, '[title="清空搜索"]');
    await waitFor(async () => (await text(app, "note-count")) === "3 篇笔记", "the cleared search");
  }),
);

test(
  "a note dragged onto a category moves there, and onto the loose notes out of it",
  withApp(async (app) => {
    await ready(app);
    await app.invoke("categories_create", { name: "Work" });
    const note = await createNote(app, "Mover", "body");
    await waitFor(() => app.exec((id) => !!document.querySelector(`[data-note-id="${id}"]`), note.id), "the row");
    // WebDriver's pointer cannot drive a native drag; the page gets the same events.
    const drag = async (id, target) => {
      const fire = (step, id, target) => {
        window.__drag ??= new DataTransfer();
        const dt = window.__drag;
        const on = (el, type) => el.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: dt }));
        const over = document.querySelector(target);
        if (step === "start") {
          on(document.querySelector(`[data-note-id="${id}"]`), "dragstart");
          on(over, "dragenter");
          on(over, "dragover");
          return [...dt.types];
        }
        const highlighted = over.closest("[data-drop-target]") !== null;
        on(over, "drop");
        delete window.__drag;
        return highlighted;
      };
      const types = await app.exec(fire, "start", id, target);
      // The highlight is drawn in a later render; a loaded machine takes its time.
      const lit = (target) => document.querySelector(target)?.closest("[data-drop-target]") !== null;
      await waitFor(() => app.exec(lit, target), "the drop target's highlight", 5000).catch(() => {});
      return { types, highlighted: await app.exec(fire, "drop", id, target) };
    };
    assert.deepEqual(await drag(note.id, header("Work")), { types: ["text/plain"], highlighted: true });
    await waitFor(async () => (await listed(app))[0][1] === "1", "the note in Work");
    assert.equal(noteText(app, note.id), "body");
    assert.ok(fs.existsSync(path.join(app.dirs.data, "notes", "Work")));
    assert.equal(JSON.parse(fs.readFileSync(path.join(app.dirs.data, "metadata.json"))).notes[0].category, "Work");

    await drag(note.id, sel("uncategorized"));
    await waitFor(async () => (await listed(app))[0][1] === "0", "the note out of Work");
    assert.deepEqual((await listed(app)).at(-1), ["", ["Mover"]]);
  }),
);

test(
  "categories are created, refused with the error texts, renamed and deleted after confirming",
  withApp(async (app) => {
    await ready(app);
    const typeNew = async (name) => {
      if (!(await app.exec(() => !!document.querySelector('[data-testid="new-category-input"]')))) {
        await click(app, sel("new-category"));
      }
      const input = await waitFor(() => app.session.find(sel("new-category-input")), "the input");
      // Not WebDriver's clear: it takes the focus away, and leaving the input creates.
      await app.exec(() => document.querySelector('[data-testid="new-category-input"]').select());
      await app.session.sendKeys(input, name + Keys.Enter);
    };
    await typeNew("  Work ");
    await waitFor(() => app.exec(() => !!document.querySelector('[data-category="Work"]')), "Work");
    assert.equal(await app.exec(() => document.querySelector('[data-testid="new-category-input"]')), null);
    assert.ok(fs.statSync(path.join(app.dirs.data, "notes", "Work")).isDirectory());
    // A category made while the window is open starts open.
    assert.deepEqual((await listed(app))[0], ["Work", "0", "open", []]);

    // Making one that exists changes nothing.
    await typeNew("Work");
    await waitFor(() => app.exec(() => !document.querySelector('[data-testid="new-category-input"]')), "the input to close");
    assert.equal((await listed(app)).length, 2);
    await typeNew("a/b");
    await waitFor(async () => (await toasts(app)).includes("分类名不能包含特殊字符"), "the invalid name's error");
    assert.ok(await app.exec(() => !!document.querySelector('[data-testid="new-category-input"]')), "input stays open");
    const input = await app.session.find(sel("new-category-input"));
    await app.session.sendKeys(input, Keys.Escape);
    await waitFor(() => app.exec(() => !document.querySelector('[data-testid="new-category-input"]')), "Escape to close");

    await app.invoke("categories_create", { name: "home" });
    await rightClick(app, header("Work"));
    assert.equal(await text(app, "category-menu"), "重命名删除分类");
    await menuItem(app, "category-menu", "重命名");
    const rename = await waitFor(() => app.session.find(sel("rename-input")), "the rename input");
    assert.equal(await app.exec(() => document.querySelector('[data-testid="rename-input"]').value), "Work");
    await app.exec(() => document.querySelector('[data-testid="rename-input"]').select());
    // Lower case only: after a pointer action WebKitWebDriver types capitals in lower case.
    await app.session.sendKeys(rename, "home" + Keys.Enter);
    await waitFor(async () => (await toasts(app)).includes("分类「home」已存在"), "the taken name's error");
    assert.ok(await app.exec(() => !!document.querySelector('[data-testid="rename-input"]')), "rename stays open");
    await app.exec(() => document.querySelector('[data-testid="rename-input"]').select());
    await app.session.sendKeys(rename, "projects" + Keys.Enter);
    await waitFor(() => app.exec(() => !!document.querySelector('[data-category="projects"]')), "the new name");
    assert.ok(fs.existsSync(path.join(app.dirs.data, "notes", "projects")));
    assert.ok(!fs.existsSync(path.join(app.dirs.data, "notes", "Work")));

    await rightClick(app, header("projects"));
    await menuItem(app, "category-menu", "删除分类");
    assert.equal(await text(app, "category-menu"), "确认删除「projects」？确认删除取消");
    await menuItem(app, "category-menu", "取消");
    assert.equal(await text(app, "category-menu"), "重命名删除分类");
    await menuItem(app, "category-menu", "删除分类");
    await menuItem(app, "category-menu", "确认删除");
    await waitFor(() => app.exec(() => !document.querySelector('[data-category="projects"]')), "the category to go");
    await waitFor(() => app.exec(() => !document.querySelector('[data-testid="category-menu"]')), "the menu to close");
    assert.ok(!fs.existsSync(path.join(app.dirs.data, "notes", "projects")));
  }),
);

test(
  "the note menu moves a note through its second page and deletes without asking",
  withApp(async (app) => {
    await ready(app);
    await app.invoke("categories_create", { name: "Work" });
    const note = await createNote(app, "Menu", "text");
    const row = `[data-testid="note-row"][data-note-id="${note.id}"]`;
    await waitFor(() => app.exec((s) => !!document.querySelector(s), row), "the row");
    await rightClick(app, row);
    assert.equal(await text(app, "note-menu"), "导出 Markdown移动到分类…删除笔记");
    await menuItem(app, "note-menu", "移动到分类…");
    assert.equal(await text(app, "note-menu"), "返回未分类Work");
    await menuItem(app, "note-menu", "Work");
    await waitFor(async () => (await listed(app))[0][1] === "1", "the note in Work");

    // Escape closes a menu without a choice.
    await rightClick(app, row);
    await waitFor(() => text(app, "note-menu"), "the menu");
    await app.session.performActions([
      { type: "key", id: "keyboard", actions: [{ type: "keyDown", value: Keys.Escape }, { type: "keyUp", value: Keys.Escape }] },
    ]);
    await waitFor(() => app.exec(() => !document.querySelector('[data-testid="note-menu"]')), "Escape to close it");

    await rightClick(app, row);
    await menuItem(app, "note-menu", "删除笔记");
    await waitFor(async () => (await text(app, "sidebar-empty")) === "还没有笔记", "the note to go");
    assert.equal(await text(app, "editor-empty"), "选择或新建一篇笔记");
  }),
);
