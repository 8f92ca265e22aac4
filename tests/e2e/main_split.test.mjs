// The split view: editor and preview keep the same block at their tops while
// either one scrolls.
import assert from "node:assert/strict";
import { test } from "node:test";
import { withApp } from "./lib/harness.mjs";
import { createNote, openNote, ready, sleep, waitFor } from "./lib/mainwin.mjs";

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

    // Each step follows on the next animation frame; the first frame after a
    // quiet spell can take a while under a virtual display.
    const follows = async (side, to, check, what) => {
      let now;
      let nudge = 0;
      try {
        await waitFor(async () => {
          // A user's scroll is many small steps; the last ones land after the
          // maps are ready even when the first ones came too early.
          await app.exec(scroll(side, to - (nudge++ % 2)));
          await sleep(60);
          return check((now = await app.exec(sides)));
        }, what, 4000);
      } catch {
        assert.fail(`${what}: ${JSON.stringify({ editor: now.editor, preview: now.preview })}`);
      }
    };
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
