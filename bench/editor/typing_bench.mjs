// Typing in a 1 MB note in the real main window: time from a key press to
// the next painted frame, and to the preview showing the new text, in the
// split view and in the edit view; plus the autosave of the whole note, the
// time the preview takes to show the top of the note and the place the
// editor jumps to, and the memory of the page's web process.
// Run by hand (never by ctest), on an X display or without one (the
// end-to-end harness then starts its own Xvfb):
//
//   node bench/editor/typing_bench.mjs [keys per view] [megabytes]
//
// QP_APP names the executable (default build/tamsel-quirepad).
import { App } from "../../tests/e2e/lib/harness.mjs";
import { createNote, openNote, ready, reloadWithConfig, sleep, text, waitFor } from "../../tests/e2e/lib/mainwin.mjs";
import { bareTextArea, bigNote, stats, webProcessMemory } from "./lib.mjs";

const KEYS = Number(process.argv[2] ?? 40);
const MEGABYTES = Number(process.argv[3] ?? 1);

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
  return field.value.endsWith("\n");
}

let peak = 0;
const sampler = setInterval(() => (peak = Math.max(peak, webProcessMemory().rss)), 500);

// What the page holds: elements in all, in the preview, stand-ins for pieces
// of the preview not shown, and in the split view's measuring copy.
function pageCounts() {
  const preview = document.querySelector('[data-testid="preview"]');
  const mirror = document.querySelector("[data-scroll-sync-row]")?.parentElement?.parentElement;
  return {
    elements: document.getElementsByTagName("*").length,
    preview: preview ? preview.getElementsByTagName("*").length : 0,
    standIns: preview ? preview.querySelectorAll(".markdown-piece-placeholder").length : 0,
    mirror: mirror ? mirror.getElementsByTagName("*").length : 0,
  };
}

async function report(app, when) {
  const m = webProcessMemory();
  const c = await app.exec(pageCounts);
  console.log(
    `${when}: web process ${m.rss} MiB resident (${m.pss} MiB proportional); elements ${c.elements}, ` +
      `in the preview ${c.preview} (${c.standIns} stand-ins), in the measuring copy ${c.mirror}`,
  );
}

// The first heading of the preview that lies within its visible part.
function headingOnScreen() {
  const box = document.querySelector('[data-testid="preview"]');
  if (!box) return null;
  const view = box.getBoundingClientRect();
  for (const h of box.querySelectorAll("h2")) {
    const r = h.getBoundingClientRect();
    if (r.bottom > view.top && r.top < view.bottom) return h.textContent;
  }
  return null;
}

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
  if (process.env.QP_BENCH_NO_SYNC) await reloadWithConfig(app, { splitScrollSync: false });
  const content = bigNote(MEGABYTES * 1024 * 1024);
  console.log(`note: ${(Buffer.byteLength(content) / 1024 / 1024).toFixed(2)} MB, ${content.split("\n").length} lines`);
  const note = await createNote(app, "Big", content);
  const t0 = Date.now();
  await openNote(app, note.id);
  await waitFor(() => app.exec(headingOnScreen), "the preview of the top of the note", 120000);
  console.log(`open to the preview of the note's top on screen: ${Date.now() - t0} ms`);
  await sleep(5000);
  await report(app, "5 s after opening");

  // The editor jumps to the middle of the note: how long until the preview
  // shows the same section (the scroll sync and the preview's pieces there).
  const middle = await app.exec(() => {
    const field = document.querySelector('[data-testid="editor-body"]');
    const lines = field.value.split("\n");
    const at = lines.findIndex((l, i) => i > lines.length / 2 && l.startsWith("## "));
    const pitch = (field.scrollHeight - parseFloat(getComputedStyle(field).paddingTop) * 2) / lines.length;
    return { top: at * pitch, heading: lines[at].slice(3) };
  });
  const t1 = Date.now();
  let nudge = 0;
  try {
    await waitFor(
      async () => {
        // Scrolled anew each time (a same-value assignment scrolls nothing),
        // as a user's hand does while the split view gets ready.
        await app.exec((top) => {
          document.querySelector('[data-testid="editor-body"]').scrollTop = top;
        }, middle.top - (nudge++ % 2));
        const shown = await app.exec(headingOnScreen);
        return shown && Math.abs(Number(/\d+/.exec(shown)) - Number(/\d+/.exec(middle.heading))) <= 2;
      },
      "the preview at the middle",
      180000,
    );
    console.log(`editor at the middle to the preview there: ${Date.now() - t1} ms`);
  } catch {
    console.log(`editor at the middle to the preview there: not within ${Date.now() - t1} ms`);
  }
  // A preview that holds the whole note in the page: until all of it is there.
  const sections = content.split("\n").filter((l) => l.startsWith("## ")).length;
  const whole = await app.exec(
    (n) => document.querySelectorAll('[data-testid="preview"] h2').length === n,
    sections,
  );
  const windowed = await app.exec(
    () => document.querySelectorAll('[data-testid="preview"] .markdown-piece-placeholder').length > 0,
  );
  if (whole) console.log(`open to the whole preview in the page: within ${Date.now() - t0} ms`);
  else if (!windowed) {
    try {
      await waitFor(
        () => app.exec((n) => document.querySelectorAll('[data-testid="preview"] h2').length === n, sections),
        "the whole preview",
        180000,
      );
      console.log(`open to the whole preview in the page: ${Date.now() - t0} ms`);
    } catch {
      console.log(`open to the whole preview in the page: not within ${Date.now() - t0} ms`);
    }
  }
  await sleep(3000);
  await report(app, "after the jump");
  await app.exec(() => {
    document.querySelector('[data-testid="editor-body"]').scrollTop = 0;
  });
  await sleep(2000);

  for (const [view, label] of [
    ["split", "分栏"],
    ["edit", "编辑"],
  ]) {
    await setView(app, label);
    for (const [where, atEnd] of [
      ["at the end", true],
      ["at the start", false],
    ]) {
      const endsWithBreak = await app.exec(instrument, atEnd);
      await sleep(1000);
      const samples = await typeKeys(app, KEYS);
      const textEnd = endsWithBreak ? "text ends with a line break" : "text ends without one";
      console.log(`${view}, typing ${where} (${textEnd}): key to paint   ${stats(samples.map((s) => s.paint))}`);
      if (view === "split") console.log(`${view}, typing ${where}: key to preview ${stats(samples.map((s) => s.preview))}`);
    }
    await report(app, `after typing in the ${view} view`);
    const width = await app.exec(() => document.querySelector('[data-testid="editor-body"]').clientWidth);
    for (const [where, atEnd] of [
      ["at the end", true],
      ["at the start", false],
    ]) {
      await app.exec(bareTextArea, width, atEnd);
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
  console.log(`web process at its largest: ${peak} MiB resident`);
} finally {
  clearInterval(sampler);
  await app.stop();
}
