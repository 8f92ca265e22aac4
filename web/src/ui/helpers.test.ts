import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeColorScheme } from "../testing/fakeBridge";
import { backgroundPictureStyle, backgroundSettings } from "./BackgroundLayer";
import { placePopup } from "./placePopup";
import { applyTheme, resolveTheme, themeOptionOf, watchSystemTheme } from "./theme";
import { DEFAULT_TILE_COLOR, effectiveTileColor, normalizeTileColor, systemTileColor } from "./tileColor";

describe("normalizeTileColor", () => {
  it.each([
    [" #ABC ", "#aabbcc"],
    ["AABBCC", "#aabbcc"],
    ["#12ab9F", "#12ab9f"],
    ["fa0", "#ffaa00"],
    ["#abcd", DEFAULT_TILE_COLOR],
    ["red", DEFAULT_TILE_COLOR],
    ["##abc", DEFAULT_TILE_COLOR],
    ["", DEFAULT_TILE_COLOR],
    [undefined, DEFAULT_TILE_COLOR],
    [null, DEFAULT_TILE_COLOR],
  ])("%j → %s", (value, expected) => {
    expect(normalizeTileColor(value)).toBe(expected);
  });
});

describe("effectiveTileColor", () => {
  afterEach(() => document.documentElement.removeAttribute("data-theme"));

  it.each([
    ["system", "light", "#123456", "#f6f3ec"],
    ["system", "dark", "#123456", "#191919"],
    ["custom", "dark", "ABC", "#aabbcc"],
    ["custom", "light", "nonsense", "#f6f3ec"],
    [undefined, "dark", "#00FF00", "#00ff00"],
  ])("mode %s in %s theme with %s → %s", (mode, theme, color, expected) => {
    document.documentElement.setAttribute("data-theme", theme);
    expect(effectiveTileColor(mode, color)).toBe(expected);
  });

  it("system colour without a theme attribute is the light one", () => {
    expect(systemTileColor()).toBe("#f6f3ec");
  });
});

describe("placePopup", () => {
  const vp = { width: 800, height: 600 };
  it.each([
    ["fits at the point", { x: 100, y: 100 }, { width: 150, height: 120 }, { x: 100, y: 100 }],
    ["bottom-right corner opens up and left", { x: 790, y: 590 }, { width: 150, height: 120 }, { x: 640, y: 470 }],
    ["near the right edge only", { x: 700, y: 50 }, { width: 150, height: 120 }, { x: 550, y: 50 }],
    ["flipping left would cross the left margin", { x: 100, y: 10 }, { width: 790, height: 20 }, { x: 4, y: 10 }],
    ["larger than the viewport shrinks to it less the margins", { x: 300, y: 300 }, { width: 2000, height: 2000 }, { x: 4, y: 4 }],
    ["a point outside the viewport is pulled in", { x: -50, y: -50 }, { width: 10, height: 10 }, { x: 4, y: 4 }],
    ["exactly touching the right margin stays", { x: 646, y: 0 }, { width: 150, height: 10 }, { x: 646, y: 4 }],
  ])("%s", (_name, point, size, expected) => {
    expect(placePopup(point, size, vp)).toEqual(expected);
  });

  it("honours another margin and a tiny viewport", () => {
    expect(placePopup({ x: 5, y: 5 }, { width: 10, height: 10 }, { width: 100, height: 100 }, 10)).toEqual({ x: 10, y: 10 });
    expect(placePopup({ x: 5, y: 5 }, { width: 10, height: 10 }, { width: 6, height: 6 })).toEqual({ x: 4, y: 4 });
  });
});

describe("backgroundSettings", () => {
  it("defaults and clamps every value", () => {
    expect(backgroundSettings({ backgroundImagePath: "  /d/bg-1.png " })).toEqual({
      path: "/d/bg-1.png",
      fit: "cover",
      dim: 0.25,
      blur: 0,
      scale: 1,
      positionX: 50,
      positionY: 50,
    });
    const s = backgroundSettings({
      backgroundImagePath: "/x.png",
      backgroundFit: "stretch",
      backgroundDim: 3,
      backgroundScale: 0.1,
      backgroundBlur: 99,
      backgroundPositionX: -5,
      backgroundPositionY: 150,
    });
    expect(s).toMatchObject({ fit: "cover", dim: 1, scale: 0.5, blur: 20, positionX: 0, positionY: 100 });
    expect(backgroundSettings({ backgroundFit: "repeat" }).fit).toBe("repeat");
    expect(backgroundSettings(null).path).toBe("");
  });

  it("sets a blur filter only above zero", () => {
    expect(backgroundPictureStyle(backgroundSettings({ backgroundBlur: 0 })).filter).toBeUndefined();
    expect(backgroundPictureStyle(backgroundSettings({ backgroundBlur: 4, backgroundScale: 1.5 }))).toEqual({
      filter: "blur(4px)",
      transform: "scale(1.5)",
      transformOrigin: "50% 50%",
    });
  });
});

describe("theme", () => {
  let scheme: ReturnType<typeof installFakeColorScheme>;
  beforeEach(() => {
    vi.useFakeTimers();
    scheme = installFakeColorScheme(false);
    document.documentElement.removeAttribute("data-theme");
    document.documentElement.className = "";
    localStorage.clear();
  });
  afterEach(() => {
    watchSystemTheme("light")(); // ends any watcher left over
    vi.useRealTimers();
  });

  it("reads an empty option as system and resolves it from the system scheme", () => {
    expect(themeOptionOf("")).toBe("system");
    expect(themeOptionOf(undefined)).toBe("system");
    expect(themeOptionOf("dark")).toBe("dark");
    expect(resolveTheme("system")).toBe("light");
    scheme.set(true);
    expect(resolveTheme("system")).toBe("dark");
    expect(resolveTheme("light")).toBe("light");
  });

  it("stores both keys and fades only on a real change", () => {
    const root = document.documentElement;
    applyTheme("dark");
    expect(localStorage.getItem("theme-option")).toBe("dark");
    expect(localStorage.getItem("theme-resolved")).toBe("dark");
    expect(root.getAttribute("data-theme")).toBe("dark");
    expect(root.classList.contains("theme-transition")).toBe(true);
    vi.advanceTimersByTime(400);
    expect(root.classList.contains("theme-transition")).toBe(false);

    applyTheme("system"); // system is light: a change
    expect(root.getAttribute("data-theme")).toBe("light");
    vi.advanceTimersByTime(400);
    localStorage.clear();
    applyTheme("light"); // already in force
    expect(localStorage.getItem("theme-option")).toBe("light");
    expect(localStorage.getItem("theme-resolved")).toBe("light");
    expect(root.classList.contains("theme-transition")).toBe(false);
  });

  it("follows the system only for the system option, with one watcher per page", () => {
    const root = document.documentElement;
    applyTheme("system");
    const stop = watchSystemTheme("system");
    scheme.set(true);
    expect(root.getAttribute("data-theme")).toBe("dark");
    expect(root.classList.contains("theme-transition")).toBe(true);

    watchSystemTheme("system");
    expect(scheme.listenerCount()).toBe(1);
    stop(); // an old stop does not end the newer watcher
    expect(scheme.listenerCount()).toBe(1);

    const none = watchSystemTheme("dark");
    expect(scheme.listenerCount()).toBe(0);
    none();
    scheme.set(false);
    expect(root.getAttribute("data-theme")).toBe("dark");
  });
});
