import { describe, expect, it } from "vitest";
import { isStandbyWindow, parseViewQuery } from "./viewQuery";

describe("parseViewQuery", () => {
  it.each([
    ["", { view: "main" }],
    ["?view=notepad", { view: "notepad" }],
    ["?view=notepad&noteId=abc&standby=1", { view: "notepad", noteId: "abc" }],
    ["?view=tile&noteId=n%201", { view: "tile", noteId: "n 1" }],
    ["?view=tile&noteId=", { view: "tile" }],
    ["?view=Notepad", { view: "main" }],
    ["?view=settings&noteId=abc", { view: "main" }],
    ["?noteId=abc", { view: "main" }],
  ])("%j", (search, expected) => {
    expect(parseViewQuery(search)).toEqual(expected);
  });

  it("knows a standby window by standby=1 only", () => {
    expect(isStandbyWindow("?view=notepad&standby=1")).toBe(true);
    expect(isStandbyWindow("?view=notepad&standby=true")).toBe(false);
    expect(isStandbyWindow("?view=notepad")).toBe(false);
  });
});
