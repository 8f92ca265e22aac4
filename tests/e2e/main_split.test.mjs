// The split view: editor and preview keep the same block at their tops while
// either one scrolls.
import assert from "node:assert/strict";
import { test } from "node:test";
import { withApp } from "./lib/harness.mjs";
import { Keys } from "./lib/webdriver.mjs";
import fs from "node:fs";
import path from "node:path";
import { offerClipboard, xdotool } from "./lib/desktop.mjs";
import { createNote, keyboardIn, noteText, openNote, pointerClick, ready, sleep, text, waitFor } from "./lib/mainwin.mjs";

// Short lines only, so that a source line's top is its index times the line pitch.
function longNote(sections) {
  const lines = [];
  for (let k = 0; k < sections; k++) {
    lines.push(`## Part ${k}`, "", `Text of part ${k}.`, "", "- one", "- two", "- three", "", "```js", `let x = ${k};`, "x += 1;", "```", "", "$$", `x_${k} = \\frac{a}{b}`, "$$", "");
  }
  return lines.join("\n");
}

// The page's view of both sides: scroll positions and where each heading sits.
function sides() {
  const field = document.querySelector('[data-testid="editor-body"]');
  const box = document.querySelector('[data-testid="preview"]');
  const lines = field.value.split("\n");
  // The pitch the text area lays its lines out at (WebKit rounds the line height).
  const style = getComputedStyle(field);
  const lineHeight = (field.scrollHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom)) / lines.length;
  const top = box.getBoundingClientRect().top + box.clientTop;
  const headings = {};
  for (const h of box.querySelectorAll("h2")) {
    headings[h.textContent] = {
      preview: box.scrollTop + h.getBoundingClientRect().top - top,
      editor: lines.indexOf(`## ${h.textContent}`) * lineHeight,
    };
  }
  return {
    editor: field.scrollTop,
    preview: box.scrollTop,
    editorMax: field.scrollHeight - field.clientHeight,
    previewMax: box.scrollHeight - box.clientHeight,
    headings,
  };
}

const scroll = (side, to) =>
  `document.querySelector('[data-testid="${side === "editor" ? "editor-body" : "preview"}"]').scrollTop = ${to};`;

// Scrolls one side to `to` until the other follows as `check` wants. Each step
// follows on the next animation frame; the first frame after a quiet spell
// can take a while under a virtual display.
async function scrolledUntil(app, side, to, check, what, timeout) {
  let now;
  let nudge = 0;
  try {
    await waitFor(async () => {
      // A user's scroll is many small steps; the last ones land after the
      // maps are ready even when the first ones came too early.
      await app.exec(scroll(side, to - (nudge++ % 2)));
      await sleep(60);
      return check((now = await app.exec(sides)));
    }, what, timeout);
  } catch {
    assert.fail(`${what}: ${JSON.stringify({ editor: now?.editor, preview: now?.preview })}`);
  }
}

test(
  "in the split view either side's scrolling brings the other to the same heading",
  withApp(async (app) => {
    await ready(app);
    const note = await createNote(app, "Long", longNote(40));
    await openNote(app, note.id);
    await waitFor(
      () => app.exec(() => document.querySelectorAll('[data-testid="preview"] h2').length === 40),
      "the preview of every part",
    );
    await waitFor(() => app.exec(() => document.querySelectorAll('[data-testid="preview"] .katex-display').length === 40), "the formulas");
    await sleep(600); // the maps are rebuilt once the preview has settled
    const at = await app.exec(sides);
    assert.ok(at.editorMax > 2000 && at.previewMax > 2000, JSON.stringify({ e: at.editorMax, p: at.previewMax }));

    const follows = (side, to, check, what) => scrolledUntil(app, side, to, check, what, 4000);
    for (const part of ["Part 7", "Part 23", "Part 31"]) {
      await follows(
        "editor",
        at.headings[part].editor,
        (now) => Math.abs(now.preview - now.headings[part].preview) <= 3,
        `the preview at ${part} (${at.headings[part].preview})`,
      );
      await sleep(100);
    }
    for (const part of ["Part 12", "Part 3"]) {
      await follows(
        "preview",
        at.headings[part].preview,
        (now) => Math.abs(now.editor - now.headings[part].editor) <= 3,
        `the editor at ${part} (${at.headings[part].editor})`,
      );
      await sleep(100);
    }
    await follows("preview", at.previewMax, (now) => now.editorMax - now.editor <= 1, "the editor at its bottom");
  }),
);

// The section each side shows at its top: the last heading at or above it.
function sectionsAtTop() {
  const field = document.querySelector('[data-testid="editor-body"]');
  const box = document.querySelector('[data-testid="preview"]');
  const lines = field.value.split("\n");
  const style = getComputedStyle(field);
  const pitch = (field.scrollHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom)) / lines.length;
  const topLine = Math.floor((field.scrollTop + 1) / pitch);
  let editor = null;
  for (let i = Math.min(topLine, lines.length - 1); i >= 0 && editor === null; i--) {
    if (lines[i].startsWith("## ")) editor = lines[i].slice(3);
  }
  const top = box.getBoundingClientRect().top + box.clientTop;
  let preview = null;
  for (const h of box.querySelectorAll("h2")) {
    if (h.getBoundingClientRect().top - top <= 1) preview = h.textContent;
  }
  return { editor, preview, standIns: box.querySelectorAll(".markdown-piece-placeholder").length };
}

test(
  "in a long note only part of the preview is in the page, and both sides still follow each other",
  withApp(async (app) => {
    await ready(app);
    const sections = 600;
    const link = "[to the last part](#part-590)\n\n";
    const note = await createNote(app, "Very long", link + longNote(sections));
    await openNote(app, note.id);
    await waitFor(() => app.exec(() => document.querySelector('[data-testid="preview"] h2')?.textContent === "Part 0"), "the top of the preview");
    const first = await app.exec(sectionsAtTop);
    assert.ok(first.standIns > 0, "the preview stands far pieces in");
    assert.ok((await app.exec(() => document.querySelectorAll('[data-testid="preview"] h2').length)) < sections / 4);
    await sleep(600);

    const follows = (side, to, check, what) => scrolledUntil(app, side, to, check, what, 8000);
    // The editor far down: the preview shows the pieces there and the same heading at its top.
    for (const part of ["Part 420", "Part 77"]) {
      const editorTop = await app.exec(
        (p) => {
          const field = document.querySelector('[data-testid="editor-body"]');
          const lines = field.value.split("\n");
          const style = getComputedStyle(field);
          const pitch = (field.scrollHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom)) / lines.length;
          return lines.indexOf(`## ${p}`) * pitch;
        },
        part,
      );
      await follows(
        "editor",
        editorTop,
        (now) => now.headings[part] && Math.abs(now.preview - now.headings[part].preview) <= 3,
        `the preview at ${part}`,
      );
      await sleep(100);
    }
    // The preview, in a part it has just shown: the editor follows to the same heading.
    const near = await app.exec(sides);
    const part = "Part 80";
    assert.ok(near.headings[part], "the pieces near the view are in the page");
    await follows("preview", near.headings[part].preview, (now) => Math.abs(now.editor - now.headings[part].editor) <= 3, `the editor at ${part}`);

    // The preview dragged far away: both sides settle on the same section.
    const max = await app.exec(() => {
      const box = document.querySelector('[data-testid="preview"]');
      return box.scrollHeight - box.clientHeight;
    });
    let at;
    await waitFor(async () => {
      await app.exec(scroll("preview", Math.round(max * 0.7)));
      await sleep(200);
      at = await app.exec(sectionsAtTop);
      return at.editor !== null && at.editor === at.preview;
    }, "the same section on both sides", 8000).catch(() => assert.fail(JSON.stringify(paired.at)));

    // An in-page link to a heading far below what is shown brings it to the top.
    await app.exec(scroll("preview", 0));
    await waitFor(() => app.exec(() => !!document.querySelector('[data-testid="preview"] a[href="#part-590"]')), "the link");
    await app.exec(() => document.querySelector('[data-testid="preview"] a[href="#part-590"]').click());
    await waitFor(
      () =>
        app.exec(() => {
          const box = document.querySelector('[data-testid="preview"]');
          const h = document.getElementById("part-590");
          return h && Math.abs(h.getBoundingClientRect().top - box.getBoundingClientRect().top - box.clientTop) <= 30;
        }),
      "the linked heading at the top of the preview",
    );
  }),
);

// Keys pressed at the caret, wherever the page has put it.
async function pressKeys(app, keys) {
  const actions = [...keys].flatMap((k) => [
    { type: "keyDown", value: k },
    { type: "keyUp", value: k },
  ]);
  await app.session.performActions([{ type: "key", id: "keyboard", actions }]);
  await app.session.releaseActions();
}

test(
  "keys typed into a long note in the split view reach its file whole, at the end and at the start",
  withApp(async (app) => {
    await ready(app);
    const original = longNote(2000);
    const note = await createNote(app, "Longest", original);
    await openNote(app, note.id);
    await waitFor(() => app.exec(() => document.querySelector('[data-testid="preview"] h2')?.textContent === "Part 0"), "the top of the preview");

    const caret = (atEnd) =>
      app.exec((end) => {
        const field = document.querySelector('[data-testid="editor-body"]');
        field.focus();
        const at = end ? field.value.length : 0;
        field.setSelectionRange(at, at);
      }, atEnd);
    await caret(true);
    await pressKeys(app, [Keys.Enter, ..."end"]);
    await caret(false);
    await pressKeys(app, "top ");
    const expected = "top " + original + "\nend";
    await waitFor(async () => (await text(app, "save-state")) === "已保存" && noteText(app, note.id) === expected, "the edits on disk", 20000);
    assert.equal(await app.exec(() => document.querySelector('[data-testid="editor-body"]').value.length), expected.length);
    await waitFor(() => app.exec(() => document.querySelector('[data-testid="preview"] h2')?.textContent === "top Part 0" || document.querySelector('[data-testid="preview"] p')?.textContent.startsWith("top ")), "the edit in the preview", 20000);
  }),
);

// The source line at the top of the text area and the text at the top of the
// preview, as the user reads them.
function topsRead() {
  const field = document.querySelector('[data-testid="editor-body"]');
  const lines = field.value.split("\n");
  const style = getComputedStyle(field);
  const pitch = (field.scrollHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom)) / lines.length;
  let i = Math.floor((field.scrollTop + 1) / pitch);
  while (i < lines.length - 1 && lines[i] === "") i++;
  const box = document.querySelector('[data-testid="preview"]');
  const r = box.getBoundingClientRect();
  const root = box.querySelector("[data-markdown-preview]");
  const top = r.top + box.clientTop;
  // The first block (or list item) of the preview that reaches below its top.
  let preview = null;
  for (const el of root.querySelectorAll(":scope > .markdown-piece > *, li")) {
    if (el.tagName === "UL" || el.tagName === "OL") continue;
    if (el.getBoundingClientRect().bottom > top + 1) {
      preview = el.textContent.trim();
      break;
    }
  }
  return { editor: lines[i], preview, pasted: field.value.includes("pasted 299"), editorTop: field.scrollTop, previewTop: box.scrollTop };
}

// Opens a long note and scrolls one side to `share` of its height.
async function openFarDown(app, title, text, side, share) {
  const note = await createNote(app, title, text);
  await openNote(app, note.id);
  await waitFor(() => app.exec(() => document.querySelector('[data-testid="preview"] h2')?.textContent === "Part 0"), "the top of the preview");
  await sleep(600);
  const to = await app.exec(
    (s, f) => {
      const el = document.querySelector(s);
      return Math.round((el.scrollHeight - el.clientHeight) * f);
    },
    `[data-testid="${side === "editor" ? "editor-body" : "preview"}"]`,
    share,
  );
  await scrolledUntil(app, side, to, () => true, `the ${side} far down`, 8000);
}

test(
  "lines pasted into the middle of a long note in the split view: the preview follows the text area to them",
  withApp(async (app) => {
    await ready(app);
    // No fences or formulas: the paste lands wherever the click puts the caret.
    const sections = Array.from({ length: 1500 }, (_, k) => `## Part ${k}\n\nText of part ${k}.\n\n- one\n- two\n- three\n`);
    await openFarDown(app, "Very long", sections.join("\n"), "editor", 0.6);
    let at;
    await waitFor(async () => {
      at = await app.exec(sectionsAtTop);
      return at.editor !== null && at.editor === at.preview;
    }, "the same section on both sides", 8000).catch(() => assert.fail(JSON.stringify(paired.at)));

    const pasted = path.join(app.dirs.home, "pasted.txt");
    fs.writeFileSync(pasted, Array.from({ length: 300 }, (_, k) => `pasted ${k}`).join("\n\n") + "\n");
    await offerClipboard(app, pasted, "UTF8_STRING");
    await pointerClick(app, "main", '[data-testid="editor-body"]');
    await keyboardIn(app, "editor-body", "the text area to have the keyboard");
    await xdotool(app, "key", "ctrl+v");
    // The text area keeps the caret, after the last pasted line, in view; the
    // preview shows the same lines once the sync has measured the new text.
    let tops;
    await waitFor(async () => {
      tops = await app.exec(topsRead);
      const e = /^pasted (\d+)$/.exec(tops.editor ?? "");
      const p = /^pasted (\d+)$/.exec(tops.preview ?? "");
      return e && p && Math.abs(Number(e[1]) - Number(p[1])) <= 3;
    }, "the pasted lines at the top of both sides", 10000).catch(() => assert.fail(JSON.stringify(tops)));
  }),
);

// In the page: the line at the top of the text area when it wraps its lines,
// read from the scroll sync's measuring copy, which wraps them as the text
// area does; null until the copy holds every line.
function lineAtTop(field, lines) {
  const rows = document.querySelectorAll("[data-scroll-sync-row]");
  if (rows.length !== lines.length) return null;
  const first = rows[0].offsetTop;
  let lo = 0;
  let hi = rows.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (rows[mid].offsetTop - first <= field.scrollTop + 1) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

// A function of the page that may call `lineAtTop`.
const withLineAtTop = (fn) => `const lineAtTop = ${lineAtTop}; return (${fn})(...arguments)`;

// The section each side shows at its top when the text area wraps its lines.
function wrappedSectionsAtTop() {
  const field = document.querySelector('[data-testid="editor-body"]');
  const lines = field.value.split("\n");
  const lo = lineAtTop(field, lines);
  if (lo === null) return null;
  let editor = null;
  for (let i = lo; i >= 0 && editor === null; i--) if (lines[i].startsWith("## ")) editor = lines[i].slice(3);
  const box = document.querySelector('[data-testid="preview"]');
  const top = box.getBoundingClientRect().top + box.clientTop;
  let preview = null;
  for (const h of box.querySelectorAll("h2")) if (h.getBoundingClientRect().top - top <= 1) preview = h.textContent;
  return { editor, preview, editorTop: field.scrollTop, previewTop: box.scrollTop };
}

test(
  "the settings panel opened beside a long note in the split view: the text area wraps its lines anew and both sides stay on the same section",
  withApp(async (app) => {
    await ready(app);
    const words = (k) => Array.from({ length: 24 }, (_, i) => `w${k}.${i}`).join(" ");
    const sections = Array.from({ length: 400 }, (_, k) => `## Part ${k}\n\n${words(k)}\n\n- one ${words(k)}\n- two\n`);
    // The preview far down, the last steps by the wheel.
    await openFarDown(app, "Wrapped", sections.join("\n"), "preview", 0.7);
    await pointerClick(app, "main", '[data-testid="preview"]', 0);
    await xdotool(app, "click", "--repeat", "3", "--delay", "40", "5");
    let at;
    const paired = async () => {
      at = await app.exec(withLineAtTop(wrappedSectionsAtTop));
      return at?.editor != null && at.editor === at.preview;
    };
    await waitFor(paired, "the same section on both sides", 8000).catch(() => assert.fail(JSON.stringify(paired.at)));
    const before = at;

    await pointerClick(app, "main", '[data-testid="settings"]');
    await waitFor(() => app.exec(() => !!document.querySelector('[data-testid="settings-panel"]')), "the settings panel");
    // The narrower text area wraps more rows above its top: it shows another section until it is brought back.
    await waitFor(async () => (await app.exec(() => document.querySelector('[data-testid="editor-body"]').clientWidth)) < 400, "the narrower text area");
    await sleep(500);
    // The preview, scrolled last, keeps its place (its own lines wrap anew
    // too, so it may shift by a little), and the text area is brought to it.
    const part = (side) => Number(side?.replace("Part ", ""));
    await waitFor(
      async () => (await paired()) && Math.abs(part(at.preview) - part(before.preview)) <= 2,
      "the same section on both sides beside the panel",
      8000,
    ).catch(() => assert.fail(JSON.stringify({ before, now: at })));
  }),
);

// What each side shows at its top, and how far apart the two are in the
// note's non-blank lines: the text area's top line, and the preview's first
// heading, paragraph or list item reaching below its top.
function placesAtTop() {
  const field = document.querySelector('[data-testid="editor-body"]');
  const lines = field.value.split("\n");
  let lo = lineAtTop(field, lines);
  if (lo === null) return null;
  while (lo < lines.length - 1 && !lines[lo].trim()) lo++;
  const key = (s) => s.trim().replace(/^(?:## |- )/, "").slice(0, 40);
  const order = new Map();
  for (const line of lines) if (line.trim() && !order.has(key(line))) order.set(key(line), order.size);
  const box = document.querySelector('[data-testid="preview"]');
  const top = box.getBoundingClientRect().top + box.clientTop;
  let preview = null;
  for (const el of box.querySelectorAll("[data-markdown-preview] :is(h2, p, li)")) {
    if (el.getBoundingClientRect().bottom > top + 1) {
      preview = el.textContent;
      break;
    }
  }
  return {
    editor: key(lines[lo]),
    preview: preview === null ? null : key(preview),
    apart: preview === null ? null : Math.abs(order.get(key(lines[lo])) - (order.get(key(preview)) ?? -1e9)),
  };
}

// A long note far down in the split view with both sides on the same item,
// the clipboard holding `text`, and the caret at the start of the first line
// below a click that `caretOn` matches. Answers the check that both sides'
// tops are on the same item (its last reading in `.at`).
async function caretInLongNote(app, text, caretOn) {
  await ready(app);
  const sections = Array.from({ length: 1500 }, (_, k) => `## Part ${k}\n\nText of part ${k}.\n\n- item ${k}.1\n- item ${k}.2\n- item ${k}.3\n`);
  await openFarDown(app, "Very long", sections.join("\n"), "editor", 0.4);
  const paired = async () => (paired.at = await app.exec(withLineAtTop(placesAtTop)))?.apart !== null && paired.at.apart <= 1;
  await waitFor(paired, "the same item on both sides", 8000).catch(() => assert.fail(JSON.stringify(paired.at)));

  const pasted = path.join(app.dirs.home, "pasted.txt");
  fs.writeFileSync(pasted, text);
  await offerClipboard(app, pasted, "UTF8_STRING");
  await pointerClick(app, "main", '[data-testid="editor-body"]');
  await keyboardIn(app, "editor-body", "the text area to have the keyboard");
  const caretLine = () =>
    app.exec(() => {
      const field = document.querySelector('[data-testid="editor-body"]');
      return field.value.slice(field.value.lastIndexOf("\n", field.selectionStart - 1) + 1).split("\n")[0];
    });
  await xdotool(app, "key", "Home");
  for (let down = 0; !caretOn.test(await caretLine()); down++) {
    assert.ok(down < 12, "no list item below the click");
    await xdotool(app, "key", "Down", "Home");
  }
  return paired;
}

// The editor scrolled far below the paste, where both sides must be on the same item of the note.
async function farBelowOnSameItem(app, paired) {
  const to = await app.exec(() => {
    const field = document.querySelector('[data-testid="editor-body"]');
    return Math.round((field.scrollHeight - field.clientHeight) * 0.9);
  });
  await scrolledUntil(app, "editor", to, () => true, "the editor far below the paste", 8000);
  await waitFor(async () => (await paired()) && paired.at.editor.startsWith("item "), "both sides on the same item far below the paste", 10000).catch(
    () => assert.fail(JSON.stringify(paired.at)),
  );
}

// Pastes the clipboard with a real Ctrl+V, watching the page's frames until
// it has gone quiet: the longest hold while the engine inserted the text, and
// every hold after the paste landed.
async function pasteWatchingFrames(app) {
  await app.exec(() => {
    window.__gaps = [];
    window.__pastedAt = null;
    let last = performance.now();
    const frame = (now) => {
      if (now - last > 50) window.__gaps.push({ from: last, ms: now - last });
      last = now;
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
    document.querySelector('[data-testid="editor-body"]').addEventListener("input", (e) => {
      if (e.inputType === "insertFromPaste") window.__pastedAt ??= performance.now();
    });
  });
  await xdotool(app, "key", "ctrl+v");
  await waitFor(() => app.exec(() => window.__pastedAt !== null), "the paste in the text area", 60000);
  // Until the page has measured and drawn the pasted text and gone quiet.
  await waitFor(
    () => app.exec(() => performance.now() - Math.max(window.__pastedAt, ...window.__gaps.map((g) => g.from + g.ms)) > 3000),
    "the page quiet after the paste",
    60000,
  );
  return app.exec(() => ({
    insertion: Math.max(0, ...window.__gaps.filter((g) => g.from < window.__pastedAt).map((g) => g.ms)),
    after: window.__gaps.filter((g) => g.from >= window.__pastedAt).map((g) => Math.round(g.ms)),
  }));
}

test(
  "long list items pasted into the middle of a long note in the split view: the window is not held after the paste lands, and both sides stay on the same item at the paste and far below it",
  withApp(async (app) => {
    // About 600 KB of items of a few wrapped lines each, into a short list,
    // which the pasted items join, as a list still cut into pieces.
    const words = Array.from({ length: 300 }, (_, i) => `w${i}`).join(" ");
    const paired = await caretInLongNote(app, Array.from({ length: 400 }, (_, k) => `- pasted ${k} ${words}\n`).join(""), /^- item \d+\.2$/);
    const { insertion, after } = await pasteWatchingFrames(app);
    // The engine's own insertion holds the window until the paste lands; what
    // follows it is ours, and a loaded machine stretches both alike.
    assert.ok(
      after.every((ms) => ms < insertion / 6),
      `the engine took ${Math.round(insertion)} ms to insert the paste, then the frames stopped for ${after.join(", ")} ms`,
    );

    // The text area keeps the caret, after the last pasted item, in view.
    await waitFor(async () => (await paired()) && paired.at.editor.startsWith("pasted "), "both sides at the pasted items", 10000).catch(() =>
      assert.fail(JSON.stringify(paired.at)),
    );
    await farBelowOnSameItem(app, paired);
  }),
);

test(
  "a long loose list pasted into a long note in the split view: the window is not held while the preview draws it, and both sides stay on the same item inside it and far below it",
  withApp(async (app) => {
    // About 600 KB of items of a few wrapped lines each, a blank line before
    // each: after the short list they land below, they make it one loose list.
    const words = Array.from({ length: 300 }, (_, i) => `w${i}`).join(" ");
    const paired = await caretInLongNote(app, Array.from({ length: 400 }, (_, k) => `\n\n- pasted ${k} ${words}`).join(""), /^- item \d+\.3$/);
    await xdotool(app, "key", "End");

    const { insertion, after } = await pasteWatchingFrames(app);
    // Drawn whole, the list held the window about half as long as the
    // insertion; drawn in pieces, about a tenth.
    assert.ok(
      after.every((ms) => ms < insertion / 3),
      `the engine took ${Math.round(insertion)} ms to insert the paste, then the frames stopped for ${after.join(", ")} ms`,
    );
    assert.equal(await app.exec(() => document.querySelectorAll("[data-markdown-preview] li > p").length > 0), true, "the list is drawn loose");

    await waitFor(async () => (await paired()) && paired.at.editor.startsWith("pasted "), "both sides at the pasted items", 10000).catch(() =>
      assert.fail(JSON.stringify(paired.at)),
    );
    // Up into the middle of the pasted list, then far below it.
    const up = await app.exec(() => Math.round(document.querySelector('[data-testid="editor-body"]').scrollTop - 30000));
    await scrolledUntil(app, "editor", up, () => true, "the editor inside the pasted list", 8000);
    await waitFor(async () => (await paired()) && paired.at.editor.startsWith("pasted "), "both sides on the same pasted item", 10000).catch(() =>
      assert.fail(JSON.stringify(paired.at)),
    );
    await farBelowOnSameItem(app, paired);
  }),
);
