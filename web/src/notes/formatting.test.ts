import { describe, expect, it } from "vitest";
import { applyFormat, changedSpan, offsetAfterChange, type FormatAction } from "./formatting";

const ZH = { bold: "粗体文本", italic: "斜体文本", heading: "标题", listItem: "列表项", code: "代码", quote: "引用文本" };
const EN = { bold: "Bold text", italic: "Italic text", heading: "Heading", listItem: "List item", code: "Code", quote: "Blockquote" };

// "|" marks the caret, "[" and "]" a selection, in both the input and the expected text.
function parse(marked: string): { text: string; s: number; e: number } {
  if (marked.includes("|")) {
    const s = marked.indexOf("|");
    return { text: marked.replace("|", ""), s, e: s };
  }
  const s = marked.indexOf("[");
  const e = marked.indexOf("]") - 1;
  return { text: marked.replace("[", "").replace("]", ""), s, e };
}

function mark(text: string, s: number, e: number): string {
  return s === e ? text.slice(0, s) + "|" + text.slice(s) : text.slice(0, s) + "[" + text.slice(s, e) + "]" + text.slice(e);
}

function run(action: FormatAction, input: string, samples = ZH): string {
  const { text, s, e } = parse(input);
  const r = applyFormat(action, text, s, e, samples);
  return mark(r.text, r.selStart, r.selEnd);
}

describe("toolbar actions", () => {
  it.each<[FormatAction, string, string]>([
    ["bold", "a|b", "a**[粗体文本]**b"],
    ["bold", "x [word] y", "x **[word]** y"],
    ["italic", "|", "*[斜体文本]*"],
    ["italic", "[w]", "*[w]*"],
    ["code", "|", "`[代码]`"],
    ["code", "call [f()] now", "call `[f()]` now"],
    ["code", "[a\nb]", "```\n[a\nb]\n```"],
    ["inlineMath", "|", "$[E=mc^2]$"],
    ["inlineMath", "[x+1]", "$[x+1]$"],
    ["blockMath", "|", "\n$$\n[x^2 + y^2 = r^2]\n$$\n"],
    ["blockMath", "t [a=b] u", "t \n$$\n[a=b]\n$$\n u"],
    ["hr", "|", "---|"],
    ["hr", "ab|cd", "ab\n---|\ncd"],
    ["hr", "ab\n|\ncd", "ab\n---|\ncd"],
    ["hr", "a[bc]d", "a\n---|\nd"],
    ["ul", "|", "- [列表项]"],
    ["ul", "x [word]", "x - [word]"],
    ["ul", "[one\ntwo]", "[- one\n- two]"],
    ["ol", "[a\nb\nc]", "[1. a\n2. b\n3. c]"],
    ["ol", "|", "1. [列表项]"],
    ["quote", "|", "> [引用文本]"],
    ["quote", "[q1\nq2]", "[> q1\n> q2]"],
    // A selection that starts inside a line gets its marker there.
    ["ul", "ab[c\nd]", "ab[- c\n- d]"],
  ])("%s: %j → %j", (action, input, expected) => {
    expect(run(action, input)).toBe(expected);
  });

  it("uses the samples of the language in force", () => {
    expect(run("bold", "|", EN)).toBe("**[Bold text]**");
    expect(run("heading", "|", EN)).toBe("## [Heading]");
  });
});

describe("heading", () => {
  it.each([
    ["# Title|", "## Title|"],
    ["## Title|", "### Title|"],
    ["##### Five|", "# Five|"],
    ["other\n### Mid [sel] end", "other\n#### Mid [sel] end"],
    // A line with text but no marker gets one at its start.
    ["plain|", "## plain|"],
    ["first\nplain|", "first\n## plain|"],
    // Six marks are no heading level to cycle.
    ["###### six|", "## ###### six|"],
    ["x [sel]", "x ## [sel]"],
    ["|", "## [标题]"],
    ["above\n|", "above\n## [标题]"],
    // The marker must be followed by white space.
    ["#tag|", "## #tag|"],
  ])("%j → %j", (input, expected) => {
    expect(run("heading", input)).toBe(expected);
  });
});

describe("changedSpan", () => {
  it.each([
    ["abc", "a**b**c"],
    ["##### x", "# x"],
    ["same", "same"],
    ["", "new"],
    ["x😀y", "x😁y"],
    ["aaa", "aaaa"],
  ])("%j → %j replaces only what changed", (before, after) => {
    const span = changedSpan(before, after);
    expect(before.slice(0, span.start) + span.text + before.slice(span.end)).toBe(after);
    expect(span.end - span.start + span.text.length).toBeLessThanOrEqual(Math.max(before.length, after.length) + 1);
  });

  it("keeps surrogate pairs whole", () => {
    const span = changedSpan("x😀y", "x😁y");
    expect(span).toEqual({ start: 1, end: 3, text: "😁" });
  });
});

describe("offsetAfterChange", () => {
  it.each([
    // before, after, offset in before, the same place in after
    ["one two three", "one 2 three", 2, 2],
    ["one two three", "one 2 three", 10, 8],
    ["one two three", "zero one two three", 4, 9],
    ["one two three", "one three", 11, 7],
    ["one two three", "one", 9, 3],
    ["one two three", "one two three\nfour", 13, 18],
  ])("%j to %j: %d is at %d", (before, after, at, expected) => {
    expect(offsetAfterChange(changedSpan(before, after), at, before.length)).toBe(expected);
  });
});
