import { describe, expect, it } from "vitest";
import { tileInk, tilePalette } from "./tileInk";

describe("tile ink", () => {
  it.each([
    ["#f6f3ec", "#1a1a18"],
    ["#aabbcc", "#1a1a18"],
    ["#191919", "#ffffff"],
    ["#2d5a3d", "#ffffff"],
    // Luminance just above and just below the 0.18 line.
    ["#777777", "#1a1a18"],
    ["#737373", "#ffffff"],
  ])("%s is written in %s", (base, ink) => {
    expect(tileInk(base)).toBe(ink);
  });

  it("derives every colour by mixing toward the ink in linear RGB, then fading it", () => {
    expect(tilePalette("#f6f3ec")).toEqual({
      background: "#f6f3ec",
      ink: "#1a1a18",
      border: "rgb(223 220 214 / 0.55)",
      corner: "rgb(206 204 198 / 0.26)",
      title: "rgb(191 189 183 / 0.5)",
      content: "rgb(147 145 141 / 0.85)",
      empty: "rgb(213 211 205 / 0.4)",
    });
  });

  it("a dark tile's text leans toward white", () => {
    const p = tilePalette("#191919");
    expect(p.ink).toBe("#ffffff");
    expect(p.content).toBe("rgb(206 206 206 / 0.85)");
  });
});
