import { describe, expect, it } from "vitest";
import { cutSourceBlocks, splitBlocksAt } from "./blocks";

const cut = (lines: string[]) => cutSourceBlocks(lines.join("\n")).map((b) => [b.start, b.end]);

describe("cutSourceBlocks", () => {
  it.each<[string, string[], number[][]]>([
    ["nothing", [""], []],
    ["blank lines only", ["", "  ", "\t"], []],
    ["link definitions render nothing", ["[a]: https://a", "   [b c]:   /x", "[^1]: note"], []],
    ["not a definition", ["    [a]: indented", "[a]:", "[]: x"], [[0, 3]]],
    ["paragraphs split at blank lines", ["one", "two", "", "three"], [[0, 2], [3, 4]]],
    ["headings are one line", ["# A", "## B", "text", "###### C"], [[0, 1], [1, 2], [2, 3], [3, 4]]],
    ["not headings", ["#tag", "####### seven", " # indented"], [[0, 3]]],
    ["thematic breaks", ["---", "***", "_____  ", "- - -"], [[0, 1], [1, 2], [2, 3], [3, 4]]],
    ["a paragraph ends before a break", ["text", "---", "more"], [[0, 1], [1, 2], [2, 3]]],
    ["fenced code keeps blank lines", ["```js", "a", "", "# not a heading", "```", "after"], [[0, 5], [5, 6]]],
    ["tilde fence needs a tilde close", ["~~~", "```", "~~~"], [[0, 3]]],
    ["an indented fence opens too", ["  ```", "x", "  ```"], [[0, 3]]],
    ["an unclosed fence runs to the end", ["text", "", "```", "a", "", "b"], [[0, 1], [2, 6]]],
    ["display math", ["$$", "a", "", "b", "$$", "x"], [[0, 5], [5, 6]]],
    ["unclosed math runs to the end", ["$$", "a", "", "b"], [[0, 4]]],
    ["quotes run over > lines", ["> a", "> b", "lazy", "> c"], [[0, 2], [2, 3], [3, 4]]],
    ["tables", ["| a | b |", "|---|---|", "  | 1 | 2 |", "after"], [[0, 3], [3, 4]]],
    ["a list goes on over one blank line before an item", ["- a", "  more", "", "- b", "", "", "- c"], [[0, 4], [6, 7]]],
    ["ordered and other markers", ["1. a", "2) b", "+ c", "* d", "", "text"], [[0, 4], [5, 6]]],
    ["a blank line then text ends a list", ["- a", "", "  continued"], [[0, 1], [2, 3]]],
    ["a list ends before headings, fences, quotes and math", ["- a", "# h", "- b", "```", "```", "- c", "> q", "- d", "$$", "$$"],
      [[0, 1], [1, 2], [2, 3], [3, 5], [5, 6], [6, 7], [7, 8], [8, 10]]],
    ["an indented heading does not end a list", ["- a", "  # sub"], [[0, 2]]],
    ["a paragraph ends before headings, fences, quotes and math", ["p", "# h", "p", "~~~", "~~~", "p", "> q", "p", "$$", "$$"],
      [[0, 1], [1, 2], [2, 3], [3, 5], [5, 6], [6, 7], [7, 8], [8, 10]]],
    ["a paragraph swallows list and table lines", ["p", "- a", "| t |"], [[0, 3]]],
    ["carriage returns", ["# A\r", "text\r", "\r", "more"], [[0, 1], [1, 2], [3, 4]]],
  ])("%s", (_name, lines, blocks) => {
    expect(cut(lines)).toEqual(blocks);
  });

  it("counts lines across every kind of line break", () => {
    expect(cutSourceBlocks("a\r\n\r\nb\rc\n\nd").map((b) => b.start)).toEqual([0, 2, 5]);
  });
});

describe("splitBlocksAt", () => {
  const blocks = [
    { start: 0, end: 1 },
    { start: 2, end: 10 },
    { start: 12, end: 14 },
  ];
  it.each<[string, number[], number[][]]>([
    ["no cuts", [], [[0, 1], [2, 10], [12, 14]]],
    ["cuts inside one block", [4, 7], [[0, 1], [2, 4], [4, 7], [7, 10], [12, 14]]],
    ["a cut at a block's start or on a blank line between blocks changes nothing", [2, 11, 12], [[0, 1], [2, 10], [12, 14]]],
    ["cuts past the last block", [13, 20], [[0, 1], [2, 10], [12, 13], [13, 14]]],
  ])("%s", (_name, starts, expected) => {
    expect(splitBlocksAt(blocks, starts).map((b) => [b.start, b.end])).toEqual(expected);
  });
});
