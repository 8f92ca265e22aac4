import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { BLOCK_INDEX_ATTR, MARKER_ATTR, measurePreviewOffsets, measureSourceOffsets } from "./measure";
import { LINE, measuredCopies, stubMarkerLayout } from "./testing";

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

const immediate = { yieldToPage: () => Promise.resolve(), isCancelled: () => false };

describe("measureSourceOffsets", () => {
  it("puts each block's top at its first line, without the top padding", async () => {
    const el = textArea({ paddingTop: "12px" });
    const text = "# Title\n\nfirst para\nsecond line\n\n[ref]: https://x\n- a\n- b\n\n```\ncode\n```";
    expect(await measureSourceOffsets(el, text, immediate)).toEqual([0, 2 * LINE, 6 * LINE, 9 * LINE]);
  });

  it("copies what decides line wrapping and leaves nothing behind", async () => {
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
    await measureSourceOffsets(el, "a\n\nb", immediate);
    const copy = measuredCopies[0];
    expect(copy.style).toMatchObject({
      ...wrapping,
      whiteSpace: "pre-wrap",
      visibility: "hidden",
      position: "fixed",
      pointerEvents: "none",
    });
    expect(copy.textContent).toBe("a\n\nb");
    expect(copy.isConnected).toBe(false);
    expect(document.body.querySelector(`[${MARKER_ATTR}]`)).toBeNull();
  });

  it("takes the client width when the width is automatic, and leaves room for the scroll bar", async () => {
    const el = textArea({ paddingRight: "10px" });
    Object.defineProperty(el, "clientWidth", { get: () => 280 });
    Object.defineProperty(el, "offsetWidth", { get: () => 288 });
    await measureSourceOffsets(el, "x", immediate);
    expect(measuredCopies[0].style.width).toBe("280px");
    expect(measuredCopies[0].style.paddingRight).toBe("18px");
  });

  it("measures nothing for a body without blocks", async () => {
    const el = textArea();
    expect(await measureSourceOffsets(el, "\n  \n[a]: /b\n", immediate)).toEqual([]);
    expect(measuredCopies).toHaveLength(0);
  });

  it("yields every 500 lines and 64 blocks, and stops when cancelled", async () => {
    const el = textArea();
    const text = Array.from({ length: 1200 }, (_, i) => `# ${i}`).join("\n");
    let yields = 0;
    const counting = { yieldToPage: async () => void (yields += 1), isCancelled: () => false };
    expect(await measureSourceOffsets(el, text, counting)).toHaveLength(1200);
    expect(yields).toBe(2 + Math.floor(1200 / 64));

    for (const stopAfter of [1, 3]) {
      let turns = 0;
      const cancelling = { yieldToPage: async () => void (turns += 1), isCancelled: () => turns >= stopAfter };
      expect(await measureSourceOffsets(el, text, cancelling)).toBeNull();
      expect(document.body.querySelector(`[${MARKER_ATTR}]`)).toBeNull();
    }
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

  it("has no offsets without a content root", () => {
    expect(measurePreviewOffsets(document.createElement("div"), null)).toEqual([]);
  });
});
