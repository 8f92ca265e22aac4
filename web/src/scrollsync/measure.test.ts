import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { BLOCK_INDEX_ATTR, CHARS_PER_GROUP, continuedLines, measurePreviewOffsets, ROW_ATTR, ROWS_PER_GROUP, SourceMirror } from "./measure";
import { LINE, measuredCopies, stubMarkerLayout } from "./testing";
import { PLACEHOLDER_CLASS, standInAttrs, type StoodIn } from "../preview/windowing";

let restore: () => void;
beforeEach(() => {
  restore = stubMarkerLayout();
});
afterEach(() => {
  restore();
  document.body.replaceChildren();
});

function textArea(style: Partial<CSSStyleDeclaration> = {}) {
  const el = document.createElement("textarea");
  Object.assign(el.style, style);
  document.body.append(el);
  return el;
}

// A long note's stand-in for a run of pieces not shown, as the preview writes it.
function standIn(pieces: StoodIn[]) {
  const el = document.createElement("div");
  el.className = PLACEHOLDER_CLASS;
  for (const [name, value] of Object.entries(standInAttrs(pieces))) el.setAttribute(name, value);
  return el;
}

const immediate = { yieldToPage: () => Promise.resolve(), isCancelled: () => false };
// Lines that are each a block of their own.
const heads = (n: number, tag: string) => Array.from({ length: n }, (_, i) => `# ${tag}${i}`);

describe("SourceMirror", () => {
  const rows = (copy: HTMLElement) => Array.from(copy.querySelectorAll(`[${ROW_ATTR}]`));
  // Each row's line, without the line break that ends it.
  const texts = (copy: HTMLElement) => rows(copy).map((r) => r.textContent!.replace(/\n$/, ""));

  it("puts each block's top at its first line, without the top padding", async () => {
    const el = textArea({ paddingTop: "12px" });
    const text = "# Title\n\nfirst para\nsecond line\n\n[ref]: https://x\n- a\n- b\n\n```\ncode\n```";
    expect(await new SourceMirror(el).measure(text, immediate)).toEqual([0, 2 * LINE, 6 * LINE, 9 * LINE]);
  });

  it("copies what decides line wrapping, one row per line, and leaves nothing behind when disposed", async () => {
    const wrapping = {
      width: "321px",
      boxSizing: "border-box",
      fontSize: "17px",
      fontFamily: "serif",
      lineHeight: "1.9",
      letterSpacing: "1px",
      paddingLeft: "9px",
      borderLeftWidth: "3px",
      borderLeftStyle: "solid",
    };
    const el = textArea(wrapping);
    const mirror = new SourceMirror(el);
    await mirror.measure("a\n\nb", immediate);
    const copy = measuredCopies[0];
    expect(copy.style).toMatchObject({
      ...wrapping,
      whiteSpace: "pre-wrap",
      visibility: "hidden",
      position: "fixed",
      pointerEvents: "none",
    });
    // Runs of text in the boxes, each ended by its line break, as the text
    // area's lines are; the empty line keeps its height through a zero-width space.
    expect(rows(copy).map((r) => [getComputedStyle(r).display, r.textContent])).toEqual([
      ["inline", "a\n"],
      ["inline", "\u200b\n"],
      ["inline", "b\n"],
    ]);
    mirror.dispose();
    expect(copy.isConnected).toBe(false);
    expect(document.body.querySelector(`[${ROW_ATTR}]`)).toBeNull();
  });

  it("takes the client width when the width is automatic, and leaves room for the scroll bar", async () => {
    const el = textArea({ paddingRight: "10px" });
    Object.defineProperty(el, "clientWidth", { get: () => 280 });
    Object.defineProperty(el, "offsetWidth", { get: () => 288 });
    await new SourceMirror(el).measure("x", immediate);
    expect(measuredCopies[0].style.width).toBe("280px");
    expect(measuredCopies[0].style.paddingRight).toBe("18px");
  });

  it("measures nothing for a body without blocks", async () => {
    const el = textArea();
    expect(await new SourceMirror(el).measure("\n  \n[a]: /b\n", immediate)).toEqual([]);
    expect(measuredCopies).toHaveLength(0);
  });

  it("rewrites only the rows of the lines that changed", async () => {
    const el = textArea();
    const mirror = new SourceMirror(el);
    await mirror.measure("# a\n\nb\n\n# c\n\nd", immediate);
    const before = rows(measuredCopies[0]);
    expect(await mirror.measure("# a\n\nb, longer\nand more\n\n# c\n\nd", immediate)).toEqual([0, 2 * LINE, 5 * LINE, 7 * LINE]);
    const after = rows(measuredCopies[0]);
    expect(texts(measuredCopies[0])).toEqual(["# a", "\u200b", "b, longer", "and more", "\u200b", "# c", "\u200b", "d"]);
    expect(after.filter((r) => before.includes(r))).toHaveLength(6);

    // Another document shares nothing and is written afresh.
    expect(await mirror.measure("# z", immediate)).toEqual([0]);
    expect(texts(measuredCopies[0])).toEqual(["# z"]);
  });

  it.each([
    ["a line typed inside a box", (l: string[]) => l.splice(300, 0, "typed")],
    ["a long paste inside a box", (l: string[]) => l.splice(300, 0, ...heads(1000, "p"))],
    ["a box's worth pasted at the start", (l: string[]) => l.splice(0, 0, ...heads(ROWS_PER_GROUP, "s"))],
    ["lines added at the end", (l: string[]) => l.push(...heads(40, "e"))],
    ["lines removed across boxes", (l: string[]) => l.splice(100, 700)],
    ["all but the first and last line removed", (l: string[]) => l.splice(1, l.length - 2)],
  ])("keeps the rows in the body's order in boxes after %s", async (_, edit) => {
    const mirror = new SourceMirror(textArea());
    const lines = heads(1500, "x");
    await mirror.measure(lines.join("\n"), immediate);
    edit(lines);
    expect(await mirror.measure(lines.join("\n"), immediate)).toEqual(lines.map((_, i) => i * LINE));
    expectBoxed(measuredCopies[0], lines);
  });

  it("splits a box that lines typed one by one have made too long", async () => {
    const mirror = new SourceMirror(textArea());
    // One paragraph: each pass reads a single top.
    const lines = ["x0", "x1", "x2", "x3"];
    await mirror.measure(lines.join("\n"), immediate);
    for (let n = 0; n < 2 * ROWS_PER_GROUP + 10; n++) {
      lines.splice(2, 0, `t${n}`);
      await mirror.measure(lines.join("\n"), immediate);
    }
    expect(measuredCopies[0].childElementCount).toBeGreaterThan(1);
    expectBoxed(measuredCopies[0], lines);
  });

  // Paragraphs of a few hundred characters, each a line and a block of its own.
  const paragraphs = (n: number, tag: string) => heads(n, tag).map((head) => `${head} ${"word ".repeat(100)}`);

  // Each row is the line it copies, and each box is one the engine lays out
  // whole: a few hundred rows or a few pages of text, or a single longer line.
  function expectBoxed(copy: HTMLElement, lines: string[]) {
    expect(texts(copy)).toEqual(lines);
    for (const box of copy.children) {
      expect(box.childElementCount).toBeGreaterThan(0);
      expect(box.childElementCount).toBeLessThanOrEqual(2 * ROWS_PER_GROUP);
      if (box.childElementCount > 1) expect(box.textContent!.length).toBeLessThanOrEqual(2 * CHARS_PER_GROUP);
    }
  }

  // Each step is the body after one more edit.
  const pasteOf = (lines: string[], at: number, removed: number, pasted: string[]) => {
    const next = [...lines];
    next.splice(at, removed, ...pasted);
    return next;
  };
  it.each([
    ["at the top", (l: string[]) => [pasteOf(l, 0, 0, paragraphs(300, "p"))]],
    ["in the middle of a box", (l: string[]) => [pasteOf(l, 305, 0, paragraphs(300, "p"))]],
    ["at the end", (l: string[]) => [pasteOf(l, l.length, 0, paragraphs(300, "p"))]],
    ["over lines across several boxes", (l: string[]) => [pasteOf(l, 20, 200, paragraphs(300, "p"))]],
    [
      "over a selection from inside one line to inside another",
      (l: string[]) => {
        const pasted = paragraphs(300, "p");
        pasted[0] = l[50].slice(0, 120) + pasted[0];
        pasted[299] += l[70].slice(120);
        return [pasteOf(l, 50, 21, pasted)];
      },
    ],
    ["undone", (l: string[]) => [pasteOf(l, 305, 0, paragraphs(300, "p")), l]],
    ["of a single line longer than a box", (l: string[]) => [pasteOf(l, 305, 0, [`# one ${"long ".repeat(3 * CHARS_PER_GROUP)}`])]],
  ])("a paste of long paragraphs %s writes the pasted lines a few pages a pass and leaves the boxes it missed", async (_, steps) => {
    const mirror = new SourceMirror(textArea());
    let lines = paragraphs(600, "x");
    await mirror.measure(lines.join("\n"), immediate);
    const copy = measuredCopies[0];
    for (const next of steps(lines)) {
      let head = 0;
      while (head < lines.length && lines[head] === next[head]) head += 1;
      let tail = 0;
      while (tail < lines.length - head && lines[lines.length - 1 - tail] === next[next.length - 1 - tail]) tail += 1;
      // The boxes holding only lines before the edit or only lines after it, with their rows.
      const kept: [Element, Element[]][] = [];
      let line = 0;
      for (const box of copy.children) {
        const first = line;
        line += box.childElementCount;
        if (line <= head || first >= lines.length - tail) kept.push([box, Array.from(box.children)]);
      }
      // What was written between two turns the page got.
      const written: number[] = [];
      let before = copy.textContent!.length;
      const turns = {
        yieldToPage: async () => {
          written.push(copy.textContent!.length - before);
          before = copy.textContent!.length;
        },
        isCancelled: () => false,
      };
      expect(await mirror.measure(next.join("\n"), turns)).toEqual(next.map((_, i) => i * LINE));
      expectBoxed(copy, next);
      const longest = Math.max(...next.slice(head, next.length - tail).map((l) => l.length + 1), 0);
      for (const chars of written) expect(chars).toBeLessThanOrEqual(CHARS_PER_GROUP + longest);
      for (const [box, rows] of kept) {
        expect(box.parentElement).toBe(copy);
        expect(Array.from(box.children)).toEqual(rows);
      }
      lines = next;
    }
  });

  it("writes again from scratch when the text area's wrapping changes", async () => {
    const el = textArea({ fontSize: "14px" });
    const mirror = new SourceMirror(el);
    await mirror.measure("# a\n\nb", immediate);
    const first = rows(measuredCopies[0]);
    el.style.fontSize = "20px";
    await mirror.measure("# a\n\nb", immediate);
    expect(measuredCopies[0].style.fontSize).toBe("20px");
    expect(rows(measuredCopies[0]).some((r) => first.includes(r))).toBe(false);
  });

  it("yields every 500 lines written and 64 blocks read; a cancelled pass is taken up by the next", async () => {
    const el = textArea();
    const text = Array.from({ length: 1200 }, (_, i) => `# ${i}`).join("\n");
    let yields = 0;
    const counting = { yieldToPage: async () => void (yields += 1), isCancelled: () => false };
    expect(await new SourceMirror(el).measure(text, counting)).toHaveLength(1200);
    expect(yields).toBe(2 + Math.floor(1200 / 64));

    for (const stopAfter of [1, 3]) {
      let turns = 0;
      const cancelling = { yieldToPage: async () => void (turns += 1), isCancelled: () => turns >= stopAfter };
      const mirror = new SourceMirror(el);
      expect(await mirror.measure(text, cancelling)).toBeNull();
      const offsets = await mirror.measure(text, immediate);
      expect(offsets).toEqual(Array.from({ length: 1200 }, (_, i) => i * LINE));
      mirror.dispose();
    }
  });

  it("cuts a body given as a cut of its lines only once the copy is written", async () => {
    const el = textArea();
    const text = Array.from({ length: 1200 }, (_, i) => `# ${i}`).join("\n");
    const cuts: number[] = [];
    const everyThird = (lines: readonly string[]) => {
      cuts.push(lines.length);
      return lines.flatMap((_, i) => (i % 3 === 0 ? [{ start: i, end: i + 1 }] : []));
    };
    const mirror = new SourceMirror(el);
    const cancelled = { yieldToPage: () => Promise.resolve(), isCancelled: () => true };
    expect(await mirror.measure(text, cancelled, everyThird)).toBeNull();
    expect(cuts).toEqual([]);

    const offsets = await mirror.measure(text, immediate, everyThird);
    expect(cuts).toEqual([1200]);
    expect(offsets).toEqual(Array.from({ length: 400 }, (_, i) => 3 * i * LINE));
  });
});

describe("measurePreviewOffsets", () => {
  it("numbers the top-level blocks and measures them in the scrolled content", () => {
    const container = document.createElement("div");
    container.getBoundingClientRect = () => ({ top: 50 }) as DOMRect;
    Object.defineProperty(container, "clientTop", { get: () => 2 });
    Object.defineProperty(container, "scrollTop", { get: () => 100 });
    const root = document.createElement("div");
    const tops = [-60, 52, 300];
    for (const top of tops) {
      const block = document.createElement("div");
      block.innerHTML = "<span>nested</span>";
      block.getBoundingClientRect = () => ({ top }) as DOMRect;
      root.append("text between", block);
    }
    container.append(root);

    expect(measurePreviewOffsets(container, root)).toEqual([0, 100, 348]);
    expect(Array.from(root.children, (child) => child.getAttribute(BLOCK_INDEX_ATTR))).toEqual(["0", "1", "2"]);
    expect(root.querySelector(`span[${BLOCK_INDEX_ATTR}]`)).toBeNull();
  });

  it("pairs a long note's blocks piece by piece with the source blocks on each piece's lines", () => {
    const container = document.createElement("div");
    container.getBoundingClientRect = () => ({ top: 0 }) as DOMRect;
    const root = document.createElement("div");
    const item = (className: string, lines: number, tops: number[]) => {
      const el = document.createElement("div");
      el.className = className;
      el.setAttribute("data-lines", String(lines));
      for (const top of tops) {
        const block = document.createElement("p");
        block.getBoundingClientRect = () => ({ top }) as DOMRect;
        el.append(block);
      }
      return el;
    };
    // Three pieces not shown: lines 4-5 (50 px), 6 (20 px), 7-9 (30 px).
    const placeholder = standIn([
      { lines: 2, height: 50, continues: false },
      { lines: 1, height: 20, continues: false },
      { lines: 3, height: 30, continues: false },
    ]);
    placeholder.getBoundingClientRect = () => ({ top: 100 }) as DOMRect;
    const extra = item("markdown-piece", 3, [500, 520, 540]);
    extra.children[2].setAttribute(BLOCK_INDEX_ATTR, "9"); // from an earlier pairing
    root.append(item("markdown-piece", 4, [10, 40]), placeholder, extra);
    container.append(root);

    // Lines 0-3: two blocks; 4-9: three, not shown, none on line 6; 10-12:
    // one, rendered as three; a block past every piece.
    const offsets = measurePreviewOffsets(container, root, [0, 2, 4, 7, 9, 10, 20]);
    expect(offsets).toEqual([10, 40, 100, 170, NaN, 500, NaN]);
    expect(placeholder.getAttribute(BLOCK_INDEX_ATTR)).toBe("2");
    expect(Array.from(extra.children, (b) => b.getAttribute(BLOCK_INDEX_ATTR))).toEqual(["5", null, null]);
    expect(root.children[0].getAttribute(BLOCK_INDEX_ATTR)).toBeNull();
  });

  it("finds the lines where a piece goes on with the block of the piece before", () => {
    const root = document.createElement("div");
    root.innerHTML = [
      '<div class="markdown-piece" data-lines="5"></div>',
      '<div class="markdown-piece" data-lines="3" data-continues=""></div>',
      '<div class="markdown-piece" data-lines="2"></div>',
      '<div class="markdown-piece" data-lines="1" data-continues=""></div>',
    ].join("");
    // Lines 8-11, not shown: the first and the last of three pieces go on.
    root.children[1].after(
      standIn([
        { lines: 1, height: 10, continues: true },
        { lines: 2, height: 10, continues: false },
        { lines: 1, height: 10, continues: true },
      ]),
    );
    expect(continuedLines(root)).toEqual([5, 8, 11, 14]);
    expect(continuedLines(null)).toEqual([]);
  });

  it("has no offsets without a content root", () => {
    expect(measurePreviewOffsets(document.createElement("div"), null)).toEqual([]);
  });
});
