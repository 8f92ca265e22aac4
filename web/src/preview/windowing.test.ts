import { describe, expect, it } from "vitest";
import {
  anchorItem,
  initialRange,
  itemsIn,
  itemsOf,
  pixelsPerLine,
  planRange,
  readStandIn,
  standInAttrs,
  type Geometry,
  type Item,
} from "./windowing";

// Items of these heights stacked from `start` down.
function stack(heights: number[], start = 0): Geometry {
  const tops: number[] = [];
  let y = start;
  for (const h of heights) {
    tops.push(y);
    y += h;
  }
  return { count: heights.length, top: (i) => tops[i], end: () => y };
}

// Ten items of 100 px; the third and the fourth render nothing.
const TEN = stack([100, 100, 0, 0, 100, 100, 100, 100, 100, 100]);

describe("itemsIn", () => {
  it.each([
    ["inside one item", 120, 180, { from: 1, to: 2 }],
    ["across a boundary", 150, 250, { from: 1, to: 5 }],
    ["ending where an item starts", 0, 100, { from: 0, to: 1 }],
    ["above every item", -500, -100, { from: 0, to: 1 }],
    ["below every item", 900, 2000, { from: 9, to: 10 }],
    ["the whole stack", -10, 2000, { from: 0, to: 10 }],
  ])("%s", (_name, top, bottom, range) => {
    expect(itemsIn(TEN, top, bottom)).toEqual(range);
  });

  it("counts in the viewport's coordinates, wherever the stack starts", () => {
    expect(itemsIn(stack([100, 100, 100], -150), 0, 10)).toEqual({ from: 1, to: 2 });
  });

  it("answers the one item of a single-item stack", () => {
    expect(itemsIn(stack([50]), 400, 500)).toEqual({ from: 0, to: 1 });
  });
});

describe("anchorItem", () => {
  it.each([
    ["the first item starting in the view", 150, 350, 2],
    ["an item starting right at the top", 100, 300, 1],
    ["the item spanning the view", 510, 590, 7],
    ["the last item when the view is below the stack", 900, 1000, 9],
  ])("holds %s", (_name, top, bottom, item) => {
    expect(anchorItem(TEN, top, bottom)).toBe(item);
  });
});

describe("planRange", () => {
  // A hundred items of 100 px, a view of 200 px.
  const g = stack(new Array(100).fill(100));

  it.each([
    ["covers a screen around the view", { from: 46, to: 56 }, 5000, 5200, null],
    ["misses the screen below the view", { from: 46, to: 52 }, 5000, 5200, { from: 46, to: 56 }],
    ["misses the screen above the view", { from: 49, to: 56 }, 5000, 5200, { from: 46, to: 56 }],
    ["lies where the view was before a jump", { from: 0, to: 10 }, 5000, 5200, { from: 46, to: 56 }],
    ["reaches further than four screens", { from: 0, to: 100 }, 5000, 5200, { from: 46, to: 56 }],
  ])("replaces a range that %s", (_name, current, top, bottom, plan) => {
    expect(planRange(current, g, top, bottom)).toEqual(plan);
  });

  it("stops at the ends of the note", () => {
    expect(planRange({ from: 40, to: 50 }, g, 0, 200)).toEqual({ from: 0, to: 6 });
    expect(planRange({ from: 40, to: 50 }, g, 9800, 10000)).toEqual({ from: 94, to: 100 });
  });

  it("keeps a range while nothing is there", () => {
    expect(planRange({ from: 0, to: 0 }, stack([]), 0, 200)).toBeNull();
  });
});

describe("initialRange", () => {
  it.each([
    ["the items that fill the height", [100, 100, 100, 100], 250, { from: 0, to: 3 }],
    ["every item when they fall short", [100, 100], 1000, { from: 0, to: 2 }],
    ["one item taller than the height", [5000, 100], 250, { from: 0, to: 1 }],
    ["one item even when it has no height", [0, 0], 0, { from: 0, to: 1 }],
    ["nothing when there is nothing", [], 250, { from: 0, to: 0 }],
  ])("covers %s", (_name, heights, height, range) => {
    expect(initialRange(heights, height)).toEqual(range);
  });
});

describe("pixelsPerLine", () => {
  it.each([
    ["weighs the pieces by their lines", [[300, 10], [100, 10]] as [number, number][], 20],
    ["falls back before any piece was measured", [], 7],
    ["falls back when the pieces measured have no height", [[0, 4]] as [number, number][], 7],
  ])("%s", (_name, measured, perLine) => {
    expect(pixelsPerLine(measured, 7)).toBe(perLine);
  });
});

describe("itemsOf", () => {
  const shownAt = (...shown: number[]) => (i: number) => shown.includes(i);
  it.each<[string, number, (i: number) => boolean, Item[]]>([
    ["every piece shown", 3, () => true, [{ piece: 0 }, { piece: 1 }, { piece: 2 }]],
    ["no piece shown: one stand-in", 5, () => false, [{ from: 0, to: 5 }]],
    ["runs at both ends", 6, shownAt(2, 3), [{ from: 0, to: 2 }, { piece: 2 }, { piece: 3 }, { from: 4, to: 6 }]],
    ["a single piece not shown between shown ones", 3, shownAt(0, 2), [{ piece: 0 }, { from: 1, to: 2 }, { piece: 2 }]],
    ["one piece shown alone in the middle", 5, shownAt(2), [{ from: 0, to: 2 }, { piece: 2 }, { from: 3, to: 5 }]],
    ["nothing when there are no pieces", 0, () => true, []],
  ])("%s", (_name, count, shown, items) => {
    expect(itemsOf(count, shown)).toEqual(items);
  });
});

describe("a stand-in's attributes", () => {
  it("give every piece it stands for back, its lines summed", () => {
    const pieces = [
      { lines: 3, height: 63.84, continues: false },
      { lines: 1, height: 0, continues: true },
      { lines: 12, height: 255.5, continues: true },
    ];
    const el = document.createElement("div");
    const attrs = standInAttrs(pieces);
    for (const [name, value] of Object.entries(attrs)) el.setAttribute(name, value);
    expect(el.getAttribute("data-lines")).toBe("16");
    expect(readStandIn(el)).toEqual(pieces);
  });
});
