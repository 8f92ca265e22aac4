// Typing in a 1 MB note in the real main window: time from a key press to
// the next painted frame, and to the preview showing the new text, in the
// split view and in the edit view; plus the autosave of the whole note.
// Run by hand (never by ctest), on an X display or without one (the
// end-to-end harness then starts its own Xvfb):
//
//   node bench/editor/typing_bench.mjs [keys per view] [megabytes]
//
// QP_APP names the executable (default build/tamsel-quirepad).
import { App } from "../../tests/e2e/lib/harness.mjs";
import { createNote, openNote, ready, sleep, text, waitFor } from "../../tests/e2e/lib/mainwin.mjs";

const KEYS = Number(process.argv[2] ?? 40);
const MEGABYTES = Number(process.argv[3] ?? 1);

// A note of ordinary Markdown: headings, paragraphs, lists, code and math.
function bigNote(bytes) {
  const parts = [];
  let size = 0;
  for (let k = 0; size < bytes; k++) {
    const section = [
      `## 第 ${k} 节 Section ${k}`,
      "",
      `这是第 ${k} 段正文，写一些普通的句子。Plain text with **bold**, *italic* and \`code\` in paragraph ${k}.`,
      "",
      "- 第一项 first item",
      "- 第二项 second item",
      `- 第三项 with $a_${k} + b = c$`,
      "",
      "```js",
      `function f${k}(x) {`,
      "  return x * 2;",
      "}",
      "```",
      "",
      "$$",
      `\\sum_{i=0}^{${k}} i^2`,
      "$$",
      "",
    ].join("\n");
    parts.push(section);
    size += Buffer.byteLength(section) + 1;
  }
  return parts.join("\n");
}

// In the page: a key's press time, the first frame painted after the body
// changed, and the first change of the preview's content after it.
function instrument(atEnd) {
  const field = document.querySelector('[data-testid="editor-body"]');
  const preview = document.querySelector('[data-testid="preview"]');
  window.__samples = [];
  // Hooked once per text area; each round only starts a new list.
  if (!field.__benchHooked) {
    field.__benchHooked = true;
    field.addEventListener(
      "keydown",
      () => {
        window.__current = { down: performance.now(), paint: null, preview: null };
        window.__samples.push(window.__current);
      },
      true,
    );
    field.addEventListener("input", () => {
      const s = window.__current;
      // The frame callback runs before the paint; a task queued from it runs after it.
      if (s) requestAnimationFrame(() => setTimeout(() => (s.paint = performance.now() - s.down), 0));
    });
    if (preview) {
      new MutationObserver(() => {
        const s = window.__current;
        if (s && s.preview === null && s.paint !== null) s.preview = performance.now() - s.down;
      }).observe(preview, { subtree: true, childList: true, characterData: true });
    }
  }
  field.focus();
  const at = atEnd ? field.value.length : 0;
  field.setSelectionRange(at, at);
  field.scrollTop = atEnd ? field.scrollHeight : 0;
}

// The engine's own floor: a bare text area of the same size and text,
// outside the page's components, typed into the same way.
function bareTextArea(text, width, atEnd) {
  const field = document.createElement("textarea");
  field.setAttribute("data-testid", "bare");
  const body = document.querySelector('[data-testid="editor-body"]');
  const style = getComputedStyle(body);
  Object.assign(field.style, {
    position: "fixed",
    left: "0",
    top: "0",
    zIndex: "99999",
    width: `${width}px`,
    height: "600px",
    font: style.font,
    lineHeight: style.lineHeight,
    padding: style.padding,
    background: "white",
  });
  field.value = text;
  document.body.append(field);
  const samples = [];
  window.__samples = samples;
  field.addEventListener("keydown", () => samples.push({ down: performance.now(), paint: null }), true);
  field.addEventListener("input", () => {
    const s = samples.at(-1);
    requestAnimationFrame(() => setTimeout(() => (s.paint = performance.now() - s.down), 0));
  });
  field.focus();
  const at = atEnd ? text.length : 0;
  field.setSelectionRange(at, at);
  field.scrollTop = atEnd ? field.scrollHeight : 0;
}

const stats = (values) => {
  const v = values.filter((x) => typeof x === "number").sort((a, b) => a - b);
  if (v.length === 0) return "n/a";
  const at = (q) => v[Math.min(v.length - 1, Math.floor(q * v.length))];
  return `median ${at(0.5).toFixed(1)} ms, p95 ${at(0.95).toFixed(1)} ms, max ${v.at(-1).toFixed(1)} ms (n=${v.length})`;
};

async function typeKeys(app, n, target = "editor-body") {
  const body = await app.session.find(`[data-testid="${target}"]`);
  for (let i = 0; i < n; i++) {
    await app.session.sendKeys(body, "abcdefghij"[i % 10]);
    await sleep(120);
  }
  await sleep(1500);
  return app.exec(() => window.__samples);
}

async function setView(app, label) {
  await app.exec((l) => [...document.querySelectorAll('[role="radio"]')].find((b) => b.textContent === l).click(), label);
  await sleep(500);
}

const app = new App();
try {
  await app.start();
  await ready(app);
  if (process.env.QP_BENCH_NO_SYNC) {
    const config = (await app.invoke("config_get")).value;
    await app.invoke("config_save", { config: { ...config, splitScrollSync: false } });
    await app.exec(() => location.reload());
    await sleep(300);
    await app.waitForBridge();
    await ready(app);
  }
  const content = bigNote(MEGABYTES * 1024 * 1024);
  console.log(`note: ${(Buffer.byteLength(content) / 1024 / 1024).toFixed(2)} MB, ${content.split("\n").length} lines`);
  const note = await createNote(app, "Big", content);
  const t0 = Date.now();
  await openNote(app, note.id);
  const sections = content.split("\n").filter((l) => l.startsWith("## ")).length;
  await waitFor(
    () => app.exec((n) => document.querySelectorAll('[data-testid="preview"] h2').length === n, sections),
    "the first preview",
    120000,
  );
  console.log(`open to first full preview: ${Date.now() - t0} ms`);

  for (const [view, label] of [
    ["split", "分栏"],
    ["edit", "编辑"],
  ]) {
    await setView(app, label);
    for (const [where, atEnd] of [
      ["at the end", true],
      ["at the start", false],
    ]) {
      await app.exec(instrument, atEnd);
      await sleep(1000);
      const samples = await typeKeys(app, KEYS);
      console.log(`${view}, typing ${where}: key to paint   ${stats(samples.map((s) => s.paint))}`);
      if (view === "split") console.log(`${view}, typing ${where}: key to preview ${stats(samples.map((s) => s.preview))}`);
    }
    const width = await app.exec(() => document.querySelector('[data-testid="editor-body"]').clientWidth);
    for (const [where, atEnd] of [
      ["at the end", true],
      ["at the start", false],
    ]) {
      await app.exec(bareTextArea, content, width, atEnd);
      await sleep(1000);
      const samples = await typeKeys(app, KEYS, "bare");
      console.log(`  bare text area ${width} px wide, typing ${where}: ${stats(samples.map((s) => s.paint))}`);
      await app.exec(() => document.querySelector('[data-testid="bare"]').remove());
    }
  }

  // The autosave of the whole note, from the key to "已保存".
  await app.exec(() => {
    window.__saved = null;
    const start = performance.now();
    const obs = new MutationObserver(() => {
      if (document.querySelector('[data-testid="save-state"]')?.textContent === "已保存") {
        window.__saved = performance.now() - start;
        obs.disconnect();
      }
    });
    obs.observe(document.querySelector('[data-testid="editor"]'), { subtree: true, childList: true, characterData: true });
  });
  await app.session.sendKeys(await app.session.find('[data-testid="editor-body"]'), "z");
  await waitFor(() => app.exec(() => window.__saved), "the save", 30000);
  console.log(`autosave of the note: ${(await app.exec(() => window.__saved)).toFixed(0)} ms after the key (900 ms of it the wait)`);
  console.log(`state: ${await text(app, "save-state")}`);
} finally {
  await app.stop();
}
