// The page's start-up in the real engine: the view from the address, the
// configured language and theme, and the page-wide Tab handling.
import assert from "node:assert/strict";
import { test } from "node:test";
import { withApp } from "./lib/harness.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls `fn` in the page until it returns something truthy.
async function until(app, fn, what, timeout = 8000) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await app.exec(fn);
      if (last) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}; last: ${last}`);
    await sleep(50);
  }
}

const texts = () => {
  const t = (id) => document.querySelector(`[data-testid="${id}"]`)?.textContent ?? null;
  return { sidebar: t("sidebar-empty"), editor: t("editor-empty"), count: t("note-count") };
};

async function ask(app, cmd, args) {
  const r = await app.invoke(cmd, args);
  assert.ok(r.ok, `${cmd}: ${JSON.stringify(r.error)}`);
  return r.value;
}

async function shown(app, expected) {
  await until(
    app,
    `const t = (${texts})(); return t.editor === ${JSON.stringify(expected.editor)} && t;`,
    `the texts ${JSON.stringify(expected)}`,
  );
  assert.deepEqual(await app.exec(texts), expected);
}

// Loads the page anew and waits until the new document has its bridge.
async function load(app, how) {
  await app.exec(() => (window.__leaving = true));
  await app.exec(how);
  await until(
    app,
    () => !window.__leaving && document.readyState === "complete" && !!window.__QUIREPAD__,
    "the new page",
  );
}

async function navigate(app, search) {
  await load(app, `location.href = "index.html" + ${JSON.stringify(search)}`);
  await until(app, () => document.querySelector(".app-window-shell")?.getAttribute("data-view"), "a view");
}

const reload = (app) => load(app, () => location.reload());

test(
  "the empty main window speaks the configured language and follows every saved change",
  withApp(async (app) => {
    await app.mainWindow();
    await shown(app, { sidebar: "还没有笔记", editor: "选择或新建一篇笔记", count: "0 篇笔记" });
    assert.equal(await app.exec(() => document.documentElement.lang), "zh-CN");

    const config = await ask(app, "config_get");
    await ask(app, "config_save", { config: { ...config, locale: "en-US" } });
    await shown(app, { sidebar: "No notes yet", editor: "Select or create a note", count: "0 note(s)" });

    await ask(app, "config_save", { config: { ...config, locale: "zh-HK" } });
    await shown(app, { sidebar: "還沒有筆記", editor: "選擇或新增一篇筆記", count: "0 篇筆記" });

    // A fresh start reads the saved language before its first paint.
    await reload(app);
    await shown(app, { sidebar: "還沒有筆記", editor: "選擇或新增一篇筆記", count: "0 篇筆記" });
  }),
);

test(
  "theme and tab width follow config-changed, whether the native side or a page sends it",
  withApp(async (app) => {
    await app.mainWindow();
    await shown(app, { sidebar: "还没有笔记", editor: "选择或新建一篇笔记", count: "0 篇笔记" });
    const config = await ask(app, "config_get");

    await ask(app, "config_save", { config: { ...config, theme: "dark", tabIndentSize: 4 } });
    await until(app, () => document.documentElement.getAttribute("data-theme") === "dark", "the dark theme");
    assert.deepEqual(
      await app.exec(() => [
        localStorage.getItem("theme-option"),
        localStorage.getItem("theme-resolved"),
        document.documentElement.style.getPropertyValue("--tab-indent-size"),
      ]),
      ["dark", "dark", "4"],
    );

    // What the settings panel does: the page broadcasts the whole record.
    await app.execAsync((c) => window.__QUIREPAD__.emit("config-changed", c), { ...config, theme: "light", locale: "en-US" });
    await until(app, () => document.documentElement.getAttribute("data-theme") === "light", "the light theme");
    await shown(app, { sidebar: "No notes yet", editor: "Select or create a note", count: "0 note(s)" });
  }),
);

// Watches the root element from just after load: whether the theme had to be
// switched (with its fade) once the page's script read the configuration.
const watchRoot = () =>
  new Promise((resolve) => {
    const first = document.documentElement.getAttribute("data-theme");
    let faded = document.documentElement.classList.contains("theme-transition");
    const seen = new MutationObserver(() => {
      faded ||= document.documentElement.classList.contains("theme-transition");
    });
    seen.observe(document.documentElement, { attributes: true, attributeFilter: ["class"] });
    setTimeout(() => {
      seen.disconnect();
      resolve({ first, last: document.documentElement.getAttribute("data-theme"), faded });
    }, 1500);
  });

test(
  "the stored theme is on the root element before the page's script runs",
  withApp(async (app) => {
    await app.mainWindow();
    await shown(app, { sidebar: "还没有笔记", editor: "选择或新建一篇笔记", count: "0 篇笔记" });
    const config = await ask(app, "config_get");
    await ask(app, "config_save", { config: { ...config, theme: "dark" } });
    await until(app, () => localStorage.getItem("theme-option") === "dark", "the stored option");

    // The served entry page carries the theme script ahead of its module script.
    const head = await app.execAsync(async () => {
      const html = await (await fetch("index.html")).text();
      return [html.indexOf("theme-option"), html.indexOf('<script type="module"')];
    });
    assert.ok(head.value[0] > 0 && head.value[0] < head.value[1], JSON.stringify(head));

    await reload(app);
    const same = await app.execAsync(watchRoot);
    assert.deepEqual(same.value, { first: "dark", last: "dark", faded: false });

    // Counter-check that the watcher starts early enough to see a switch: a
    // stored option that the configuration contradicts is corrected, with the fade.
    // On a loaded machine the watcher can start after the fade is over, so
    // this is given a few reloads.
    const tries = [];
    for (let i = 0; i < 3; i++) {
      await app.exec(() => localStorage.setItem("theme-option", "light"));
      await reload(app);
      const corrected = (await app.execAsync(watchRoot)).value;
      tries.push(corrected);
      assert.equal(corrected.last, "dark");
      if (corrected.first === "light" || corrected.faded) break;
    }
    const last = tries.at(-1);
    assert.ok(last.first === "light" || last.faded, JSON.stringify(tries));
  }),
);

test(
  "the address chooses the view",
  withApp(async (app) => {
    await app.mainWindow();
    const view = () => ({
      view: document.querySelector(".app-window-shell")?.getAttribute("data-view"),
      note: document.querySelector('[data-testid="surface"]')?.getAttribute("data-note-id") ?? null,
      editor: document.querySelector('[data-testid="editor-empty"]')?.textContent ?? null,
    });
    for (const [search, expected] of [
      ["?view=notepad&noteId=n-1&standby=1", { view: "notepad", note: "n-1", editor: null }],
      ["?view=tile&noteId=n-2", { view: "tile", note: "n-2", editor: null }],
      ["?view=tile&noteId=", { view: "tile", note: "", editor: null }],
      ["?view=Notepad&noteId=n-3", { view: "main", note: null, editor: "选择或新建一篇笔记" }],
    ]) {
      await navigate(app, search);
      await until(app, `return (${view})().view === ${JSON.stringify(expected.view)}`, search);
      await until(app, `return (${view})().note === ${JSON.stringify(expected.note)} || (${view})().editor`, search);
      assert.deepEqual(await app.exec(view), expected, search);
    }
  }),
);

const KEY = { tab: "\uE004", shift: "\uE008", control: "\uE009", escape: "\uE00C" };

// Key strokes as a user types them; modifiers are held around the keys.
function keys(app, strokes, held = []) {
  const actions = [
    ...held.map((value) => ({ type: "keyDown", value })),
    ...strokes.flatMap((value) => [
      { type: "keyDown", value },
      { type: "keyUp", value },
    ]),
    ...held.map((value) => ({ type: "keyUp", value })),
  ];
  return app.session.cmd("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
}

function element(app, css) {
  return app.session.cmd("POST", "/element", { using: "css selector", value: css });
}

// A right-click in the middle of the element, optionally with Ctrl held.
async function rightClick(app, css, { ctrl = false } = {}) {
  const origin = await element(app, css);
  const pointer = {
    type: "pointer",
    id: "mouse",
    parameters: { pointerType: "mouse" },
    actions: [
      { type: "pointerMove", origin, x: 0, y: 0 },
      { type: "pointerDown", button: 2 },
      { type: "pointerUp", button: 2 },
    ],
  };
  const keyboard = {
    type: "key",
    id: "keyboard",
    actions: ctrl
      ? [{ type: "keyDown", value: KEY.control }, { type: "pause" }, { type: "pause" }, { type: "keyUp", value: KEY.control }]
      : [{ type: "pause" }, { type: "pause" }, { type: "pause" }],
  };
  await app.session.cmd("POST", "/actions", { actions: [keyboard, pointer] });
  await app.session.cmd("DELETE", "/actions");
}

const menuItems = () =>
  [...document.querySelectorAll('[role="menu"] [role="menuitem"]')].map((b) => [b.textContent, b.disabled]);

test(
  "Tab, Shift+Tab and Escape in a marked text area, with the browser's own undo",
  withApp(async (app) => {
    await app.mainWindow();
    await shown(app, { sidebar: "还没有笔记", editor: "选择或新建一篇笔记", count: "0 篇笔记" });
    await app.exec(() => {
      const ta = document.createElement("textarea");
      ta.setAttribute("data-tab-indent", "true");
      ta.value = "a\nb\nc";
      document.querySelector(".app-window-shell").prepend(ta);
      ta.focus();
      ta.setSelectionRange(0, 4);
      window.inputs = 0;
      ta.addEventListener("input", () => window.inputs++);
    });
    const state = () => {
      const ta = document.querySelector("textarea");
      return [ta.value, ta.selectionStart, ta.selectionEnd, document.activeElement === ta, window.inputs];
    };

    await keys(app, [KEY.tab]);
    const [value, start, end, focused, inputs] = await app.exec(state);
    assert.deepEqual([value, start, end, focused], ["\ta\n\tb\nc", 1, 6, true]);
    assert.ok(inputs >= 1, "the field's input event fires");

    // One step of the field's own undo (what the editor's undo button runs)
    // takes the whole indentation back.
    assert.equal(await app.exec(() => document.execCommand("undo")), true);
    assert.equal((await app.exec(state))[0], "a\nb\nc");

    await app.exec(() => {
      const ta = document.querySelector("textarea");
      ta.value = "\tword";
      ta.setSelectionRange(5, 5);
    });
    await keys(app, [KEY.tab], [KEY.shift]);
    assert.deepEqual((await app.exec(state)).slice(0, 4), ["word", 4, 4, true]);

    await keys(app, [KEY.escape]);
    assert.equal((await app.exec(state))[3], false);
  }),
);

test(
  "context menus: none on plain text, the edit menu pastes, the tile menu and Ctrl+right-click",
  withApp(async (app) => {
    await app.mainWindow();
    await shown(app, { sidebar: "还没有笔记", editor: "选择或新建一篇笔记", count: "0 篇笔记" });

    await rightClick(app, '[data-testid="editor-empty"]');
    await sleep(200);
    assert.deepEqual(await app.exec(menuItems), []);

    await ask(app, "plugin:clipboard-manager|write_text", { text: "there" });
    await app.exec(() => {
      const input = document.createElement("input");
      input.id = "probe";
      input.value = "hello world";
      document.querySelector(".app-window-shell").prepend(input);
      input.focus();
      input.setSelectionRange(6, 11);
    });
    await rightClick(app, "#probe");
    await until(app, () => document.querySelector('[role="menu"]'), "the edit menu");
    assert.deepEqual(await app.exec(menuItems), [
      ["剪切Ctrl+X", false],
      ["复制Ctrl+C", false],
      ["粘贴Ctrl+V", false],
      ["全选Ctrl+A", false],
    ]);
    await app.exec(() => [...document.querySelectorAll('[role="menuitem"]')][2].click());
    await until(app, () => document.getElementById("probe").value === "hello there", "the pasted text");
    await until(app, () => !document.querySelector('[role="menu"]'), "the menu to close");

    await navigate(app, "?view=tile&noteId=n-1");
    // Recorded ahead of the surface and kept from it: its close would close
    // this window, the test's only one.
    await app.exec(() => {
      window.actions = [];
      window.addEventListener(
        "tamsel-quirepad:surface-action",
        (e) => {
          window.actions.push(e.detail.action);
          e.stopImmediatePropagation();
        },
        true,
      );
    });
    await rightClick(app, '[data-context-menu="tile"]');
    await until(app, () => document.querySelector('[role="menu"]'), "the tile menu");
    assert.deepEqual(await app.exec(menuItems), [
      ["复制", false],
      ["保存", false],
      ["转为小窗", false],
      ["取消钉屏", false],
    ]);
    await keys(app, [KEY.escape]);
    await until(app, () => !document.querySelector('[role="menu"]'), "the tile menu to close");

    await rightClick(app, '[data-context-menu="tile"]', { ctrl: true });
    await until(app, () => window.actions.length > 0, "the surface action");
    assert.deepEqual(await app.exec(() => window.actions), ["close"]);
    assert.equal(await app.exec(() => document.querySelector('[role="menu"]')), null);
  }),
);
