import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import "../testing/render";
import { continuedLines, measurePreviewOffsets } from "../scrollsync/measure";
import { markdownPieces } from "./chunks";
import { REVEAL_EVENT } from "./elements";
import MarkdownPreview from "./MarkdownPreview";
import { PIECE_CLASS, PLACEHOLDER_CLASS, readStandIn } from "./windowing";

// jsdom lays nothing out. Here every block of a shown piece is BLOCK px
// tall, a list BLOCK px per item, a stand-in as tall as its style says, all
// stacked from the top of a scroller VIEW px tall.
const BLOCK = 20;
const VIEW = 600;

let scrolled = 0;
let box: HTMLElement;
let root: Root;

const previewRoot = () => box.querySelector("[data-markdown-preview]")!;
const items = () => Array.from(previewRoot().children);
const blockHeight = (block: Element) => BLOCK * Math.max(1, block.querySelectorAll("li").length);
const heightOf = (item: Element) =>
  item.classList.contains(PLACEHOLDER_CLASS)
    ? parseFloat((item as HTMLElement).style.height)
    : Array.from(item.children).reduce((sum, block) => sum + blockHeight(block), 0);

function rectOf(el: Element): { top: number; bottom: number } {
  if (el === box) return { top: 0, bottom: VIEW };
  let y = -scrolled;
  for (const item of items()) {
    if (item === el) return { top: y, bottom: y + heightOf(item) };
    if (el.parentElement === item) {
      for (const block of item.children) {
        if (block === el) return { top: y, bottom: y + blockHeight(block) };
        y += blockHeight(block);
      }
    }
    y += heightOf(item);
  }
  return el === previewRoot() ? { top: -scrolled, bottom: y } : { top: 0, bottom: 0 };
}

beforeEach(() => {
  scrolled = 0;
  box = document.createElement("div");
  box.style.overflowY = "auto";
  Object.defineProperty(box, "clientHeight", { get: () => VIEW });
  Object.defineProperty(box, "scrollTop", {
    get: () => scrolled,
    set: (v: number) => (scrolled = Math.max(0, v)),
  });
  document.body.append(box);
  vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
    const { top, bottom } = rectOf(this);
    return { top, bottom, height: bottom - top, left: 0, right: 0, width: 0, x: 0, y: top } as DOMRect;
  });
  // Not in jsdom: what the engine does for a block start.
  Element.prototype.scrollIntoView = function (this: Element) {
    scrolled += rectOf(this).top;
  };
  root = createRoot(box);
});

afterEach(() => {
  act(() => root.unmount());
  box.remove();
  vi.restoreAllMocks();
});

// Sections of prose, and a long list the preview cuts between pieces.
const NOTE = [
  ...Array.from({ length: 300 }, (_, k) => `## Part ${k}\n\nSome words of part ${k}, and a few more of them.\n`),
  Array.from({ length: 1200 }, (_, k) => `- item ${k} of the long list`).join("\n"),
].join("\n");

async function frame() {
  await act(() => new Promise<void>((resolve) => requestAnimationFrame(() => resolve())));
}

async function scrollTo(y: number) {
  // The windowing moves the scroller to hold what is on screen in place;
  // the test wants the view at y once it has settled.
  for (let i = 0; i < 6; i++) {
    scrolled = y;
    box.dispatchEvent(new Event("scroll"));
    await frame();
  }
}

// Each piece, in order: shown or not, its lines, its height and its top.
function pieces() {
  const out: { shown: boolean; lines: number; height: number; top: number }[] = [];
  for (const item of items()) {
    const { top } = rectOf(item);
    if (item.classList.contains(PIECE_CLASS)) {
      out.push({ shown: true, lines: Number(item.getAttribute("data-lines")), height: heightOf(item), top });
      continue;
    }
    let below = top;
    for (const p of readStandIn(item)) {
      out.push({ shown: false, lines: p.lines, height: p.height, top: below });
      below += p.height;
    }
  }
  return out;
}

describe("a long note's preview", () => {
  const cut = markdownPieces(NOTE, false)!;
  const continued = cut.flatMap((p, i) => (p.continues ? [cut.slice(0, i).reduce((n, q) => n + q.lines, 0)] : []));

  it("has a list the preview cuts between pieces", () => {
    expect(continued.length).toBeGreaterThan(1);
  });

  it("stands in for each run of pieces not shown with one element of their summed heights", async () => {
    act(() => root.render(<MarkdownPreview content={NOTE} />));
    await frame();
    const at = items();
    const standIns = at.filter((el) => el.classList.contains(PLACEHOLDER_CLASS));
    expect(standIns).toEqual([at[at.length - 1]]);
    const [rest] = standIns;
    const stood = readStandIn(rest);
    expect(stood.length).toBeGreaterThan(100);
    expect(parseFloat((rest as HTMLElement).style.height)).toBeCloseTo(
      stood.reduce((sum, p) => sum + p.height, 0),
      1,
    );
    expect(Number(rest.getAttribute("data-lines"))).toBe(stood.reduce((sum, p) => sum + p.lines, 0));
    expect(pieces().map((p) => p.lines)).toEqual(cut.map((p) => p.lines));
  });

  it("scrolled into the middle, shows what covers the view, keeps the heights measured before and pairs as before", async () => {
    act(() => root.render(<MarkdownPreview content={NOTE} />));
    await frame();
    await frame();
    const first = pieces().filter((p) => p.shown);
    const total = pieces().reduce((sum, p) => sum + p.height, 0);
    const y = Math.round(total / 2);
    await scrollTo(y);

    const at = items();
    expect(at[0].classList.contains(PLACEHOLDER_CLASS)).toBe(true);
    expect(at[at.length - 1].classList.contains(PLACEHOLDER_CLASS)).toBe(true);
    expect(at.filter((el) => el.classList.contains(PLACEHOLDER_CLASS))).toHaveLength(2);
    const now = pieces();
    expect(now.map((p) => p.lines)).toEqual(cut.map((p) => p.lines));
    // The pieces shown at first stand in with the heights they had.
    expect(now.slice(0, first.length).map((p) => p.height)).toEqual(first.map((p) => p.height));
    const shown = now.filter((p) => p.shown);
    expect(shown[0].top).toBeLessThanOrEqual(0);
    expect(shown[shown.length - 1].top + shown[shown.length - 1].height).toBeGreaterThanOrEqual(VIEW);

    // The split view's scroll sync: the lines where a piece goes on with the
    // list before, and each piece's first block at its piece's top.
    expect(continuedLines(previewRoot())).toEqual(continued);
    const starts = cut.map((_, i) => cut.slice(0, i).reduce((n, q) => n + q.lines, 0));
    const offsets = measurePreviewOffsets(box, previewRoot(), starts);
    now.forEach((p, i) => {
      if (p.lines > 0) expect(offsets[i]).toBeCloseTo(Math.max(0, p.top + scrolled), 1);
    });
  });

  it("shows a piece far down an in-page link points at, with a stand-in on each side", async () => {
    act(() => root.render(<MarkdownPreview content={NOTE} />));
    await frame();
    act(() => {
      previewRoot().dispatchEvent(new CustomEvent(REVEAL_EVENT, { detail: "part-250" }));
    });
    await frame();
    expect(document.getElementById("part-250")).not.toBeNull();
    const at = items();
    expect(at[0].classList.contains(PLACEHOLDER_CLASS)).toBe(true);
    expect(at[at.length - 1].classList.contains(PLACEHOLDER_CLASS)).toBe(true);
    expect(pieces().map((p) => p.lines)).toEqual(cut.map((p) => p.lines));
  });
});
