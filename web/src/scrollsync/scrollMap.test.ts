import { describe, expect, it } from "vitest";
import { buildScrollMap, mapScroll } from "./scrollMap";

describe("buildScrollMap", () => {
  it.each<[string, number[], number[], number, number, number[], number[]]>([
    ["no blocks: start and end only", [], [], 500, 800, [0, 500], [0, 800]],
    ["blocks in order", [0, 100, 300], [0, 250, 500], 400, 700, [0, 100, 300, 400], [0, 250, 500, 700]],
    ["the first block at 0 is the start point", [0, 50], [40, 90], 200, 200, [0, 50, 200], [0, 90, 200]],
    ["blocks beyond the end are dropped", [100, 450, 900], [100, 300, 900], 400, 800, [0, 100, 400], [0, 100, 800]],
    ["targets are limited to their range", [100, 200], [-50, 5000], 300, 600, [0, 100, 200, 300], [0, 0, 600, 600]],
    ["one line, two blocks: the later one only raises the target", [100, 100, 200], [120, 180, 260], 300, 400,
      [0, 100, 200, 300], [0, 180, 260, 400]],
    ["positions going back are skipped", [100, 80, 200], [100, 150, 300], 300, 400, [0, 100, 200, 300], [0, 100, 300, 400]],
    ["targets going back are held", [100, 200, 250], [300, 100, 350], 300, 400, [0, 100, 200, 250, 300], [0, 300, 300, 350, 400]],
    ["broken measurements are skipped", [NaN, 100, Infinity, 200], [10, 100, 20, NaN], 300, 300, [0, 100, 300], [0, 100, 300]],
    ["uneven lists use the shorter", [100, 200, 250], [150], 300, 300, [0, 100, 300], [0, 150, 300]],
    ["the source cannot scroll: start point only", [0, 100], [0, 200], 0, 500, [0], [0]],
    ["the target cannot scroll: all targets 0", [100, 200], [100, 200], 300, 0, [0, 100, 200, 300], [0, 0, 0, 0]],
  ])("%s", (_name, a, b, maxA, maxB, source, target) => {
    expect(buildScrollMap(a, b, maxA, maxB)).toEqual({ source, target });
  });
});

describe("mapScroll", () => {
  const map = { source: [0, 100, 300, 400], target: [0, 250, 250, 700] };

  it.each([
    [-10, 0],
    [0, 0],
    [NaN, 0],
    [50, 125],
    [100, 250],
    [200, 250],
    [350, 475],
    [400, 700],
    [9999, 700],
  ])("maps %d to %d", (x, y) => {
    expect(mapScroll(map, x)).toBe(y);
  });

  it("answers 0 for a map with fewer than two points", () => {
    expect(mapScroll({ source: [0], target: [0] }, 50)).toBe(0);
    expect(mapScroll({ source: [], target: [] }, 50)).toBe(0);
  });

  it("never goes backwards and ends at the end, for measurements in any order", () => {
    const a = [30, 10, 10, 250, 90, 400, 410, 399, 700];
    const b = [500, 20, 600, 40, 900, 100, 1200, 50, 30];
    const map = buildScrollMap(a, b, 600, 1000);
    let previous = -1;
    for (let x = 0; x <= 600; x += 5) {
      const y = mapScroll(map, x);
      expect(y).toBeGreaterThanOrEqual(previous);
      previous = y;
    }
    expect(mapScroll(map, 600)).toBe(1000);
  });
});
