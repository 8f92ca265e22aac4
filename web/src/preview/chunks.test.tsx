import { describe, expect, it } from "vitest";
import { CHUNKED_FROM, cutMarkdown, cutMarkdownLater, markdownChunks, markdownPieces, PieceNames } from "./chunks";
import { render, renderJoined } from "./cutTesting";

// Every construct whose meaning a blank line could change, many times over,
// with headings that differ so their ids do too.
function sample(parts: number, from = 0): string {
  const out: string[] = [];
  for (let k = from; k < from + parts; k++) {
    out.push(
      `# Part ${k}`,
      "",
      `Intro ${k} with a [reference][ref${k % 3}] and a [shortcut].`,
      "",
      "- tight one",
      "- tight two",
      "",
      "- loose one",
      "",
      "- loose two",
      "",
      "  continued inside the item",
      "",
      `${k + 1}. numbered`,
      "",
      `${k + 2}. numbered again`,
      "",
      "```js",
      "const a = 1;",
      "",
      "",
      "const b = 2;",
      "```",
      "",
      "~~~~",
      "~~~ not a close",
      "",
      "~~~~",
      "",
      "$$",
      `x_${k}`,
      "",
      "= y",
      "$$",
      "",
      "    indented code",
      "",
      "    still code",
      "",
      "| a | b |",
      "|---|---|",
      `| ${k} | two |`,
      "",
      "> [!NOTE]",
      "> alert body",
      "",
      "> plain quote",
      "",
      "---",
      "",
      "Setext heading " + k,
      "===",
      "",
    );
  }
  out.push("[ref0]: https://a.example/0", "[ref1]: https://a.example/1", "[ref2]: https://a.example/2", "[shortcut]: https://s.example");
  return out.join("\n");
}

describe("markdownChunks", () => {
  it("renders, piece after piece, exactly what the whole text renders", () => {
    const text = sample(30);
    const pieces = markdownPieces(text, false, 0)!;
    expect(pieces.length).toBeGreaterThan(30);
    expect(renderJoined(pieces)).toBe(render(text));
  });

  it("with raw HTML on but no HTML block, the pieces still render as the whole", () => {
    const text = sample(5) + "\n\nInline <mark>only</mark>.";
    const pieces = markdownPieces(text, true, 0)!;
    expect(pieces.length).toBeGreaterThan(5);
    expect(renderJoined(pieces, true)).toBe(render(text, true));
  });

  it.each([
    ["a short text", "# a\n\nb", false, CHUNKED_FROM],
    ["footnotes", "x[^1]\n\n# h\n\n[^1]: note", false, 0],
  ])("%s is rendered whole", (_name, text, html, min) => {
    expect(markdownChunks(text, html, min)).toBeNull();
  });

  it("an edit moves only the boundaries of its own piece", () => {
    const text = sample(20);
    const before = markdownChunks(text, false, 0)!;
    const edited = text.replace("Intro 7 with", "Intro 7, edited at length with");
    const after = markdownChunks(edited, false, 0)!;
    expect(after.length).toBe(before.length);
    expect(after.filter((p, i) => p !== before[i])).toHaveLength(1);
  });

  it("counts each piece's own lines of the note, not the definitions it is given", () => {
    const text = sample(10);
    const pieces = markdownPieces(text, false, 0)!;
    expect(pieces.filter((p) => p.definitions?.includes("[shortcut]: https://s.example")).length).toBeGreaterThan(1);
    const lines = text.split("\n");
    let at = 0;
    for (const piece of pieces) {
      expect(piece.text).toBe(lines.slice(at, at + piece.lines).join("\n"));
      at += piece.lines;
    }
    expect(at).toBe(lines.length);
  });

  it("gives equal pieces distinct keys, and a piece the key it had wherever it moves", () => {
    const names = new PieceNames();
    const keys = (texts: string[]) => names.name(texts);
    const [a, b, a2] = keys(["a", "b", "a"]);
    expect(new Set([a, b, a2]).size).toBe(3);
    expect(keys(["c", "a", "b", "a"])).toEqual([expect.not.stringMatching(new RegExp(`^(${a}|${b}|${a2})$`)), a, b, a2]);
    expect(keys(["b"])).toEqual([b]);
    // Texts long gone are forgotten: a piece that comes back is new.
    for (let i = 0; i < 200; i++) keys([`x${i}`]);
    expect(keys(["a"])).not.toEqual([a]);
  });
});

const items = (n: number, line: (k: number) => string) => Array.from({ length: n }, (_, k) => line(k)).join("\n");

describe("one long block cut between list items", () => {
  it.each([
    ["a bullet list with lazy lines and formulas", items(60, (k) => `- entry ${k} $x_{${k}}$\nlazy line ${k} $y^${k}$`), true],
    ["an ordered list numbered 1. throughout", items(60, (k) => `1. step ${k}\n   more of ${k}`), true],
    ["an ordered list numbered in order", "Intro\n" + items(60, (k) => `${k + 1}) step ${k}`), true],
    ["a list under a heading, then text", "# Log\n" + items(60, (k) => `* line ${k}`) + "\n\nAfter.", true],
    ["nested items", items(40, (k) => `- top ${k}\n  - inner ${k}\n    - deeper`), true],
    ["a list made loose by a blank line at its end", items(60, (k) => `- item ${k}`) + "\n\n- last", true],
    ["a list whose last item goes on after a blank line", items(60, (k) => `- item ${k}`) + "\n\n  more of the last", false],
    ["numbers that go on a paragraph", "Text\n" + items(60, (k) => `${k + 2}. not an item`), false],
    ["items inside a fence", "```\n" + items(60, (k) => `- code ${k}`) + "\n```", false],
    ["items after a blank line inside a fence", "~~~\nx\n\nText\n" + items(60, (k) => `- code ${k}`) + "\n\ny\n~~~", false],
    ["items inside a comment", "<!--\n\nText\n" + items(60, (k) => `- hidden ${k}`) + "\n\n-->", false],
    ["a list after a fence", "```\ncode\n\nmore\n```\n\n" + items(60, (k) => `- item ${k}`), true],
    ["bullets of another kind start another list", items(30, (k) => (k % 2 ? `* b ${k}` : `- a ${k}`)), false],
  ])("%s renders as the uncut text", (_name, text, cut) => {
    const pieces = markdownPieces(text, false, 0, 0)!;
    expect(pieces.some((p) => p.continues)).toBe(cut);
    expect(renderJoined(pieces)).toBe(render(text));
    expect(pieces.reduce((n, p) => n + p.lines, 0)).toBe(text.split("\n").length);
  });

  it("cuts a long list of a long note but leaves its short lists whole", () => {
    const text = sample(3) + "\n\n" + items(2000, (k) => `- entry ${k}\ncontinued ${k}`);
    const pieces = markdownPieces(text, false)!;
    expect(pieces.filter((p) => p.continues).length).toBeGreaterThan(10);
    expect(pieces.every((p) => p.text.length < 2 * 16 * 1024)).toBe(true);
    expect(pieces.reduce((n, p) => n + p.lines, 0)).toBe(text.split("\n").length);
  });
});

describe("a long loose list cut between its items", () => {
  const loose = (n: number, item: (k: number) => string) => Array.from({ length: n }, (_, k) => item(k)).join("\n\n");
  // The items as each side shows them: a cut side that renders its items
  // tight, or numbers them afresh, differs here item by item.
  const shownItems = (markup: string) => {
    const root = document.createElement("div");
    root.innerHTML = markup;
    return Array.from(root.querySelectorAll(":scope > ul > li, :scope > ol > li"), (li) => {
      const list = li.parentElement!;
      const number = list.tagName === "OL" ? Number(list.getAttribute("start") ?? 1) + Array.prototype.indexOf.call(list.children, li) : 0;
      return `${number} ${li.outerHTML}`;
    });
  };
  it.each([
    ["a bullet list", loose(80, (k) => `- item ${k}`), true],
    ["an ordered list starting at 3", loose(80, (k) => `${k + 3}. step ${k}`), true],
    ["a task list", loose(80, (k) => `- [${k % 3 ? " " : "x"}] task ${k}`), true],
    ["tight lists inside a loose one", loose(60, (k) => `- top ${k}\n  - inner ${k}.1\n  - inner ${k}.2`), true],
    ["items with a code block and a formula", loose(50, (k) => `- item ${k}\n\n  \`\`\`\n  code ${k}\n\n  - not an item\n  \`\`\`\n\n  $$\n  x_{${k}}\n  $$`), true],
    ["a tight list with one blank line before its last item", items(80, (k) => `- item ${k}`) + "\n\n- last", true],
    ["a list that ends the note", "# Log\n\nIntro.\n\n" + loose(80, (k) => `${k + 1}) entry ${k}`) + "\n\n", true],
    ["a list followed by a paragraph and another list", loose(60, (k) => `* a ${k}`) + "\n\nText.\n\n" + loose(60, (k) => `- b ${k}`), true],
    // A blank line only between a nested list's items leaves the outer list
    // tight, and where one lies inside an item is not known to loosen it:
    // such lists stay whole.
    ["loose lists inside a tight one", items(60, (k) => `- top ${k}\n  - inner ${k}.1\n\n  - inner ${k}.2`), false],
    ["items whose paragraphs are apart", items(60, (k) => `- item ${k}\n\n  more of ${k}`), false],
    // A fence left open runs to its item's end, blank lines and all.
    ["blank lines only inside the items' open fences", items(60, (k) => `- item ${k}\n  \`\`\`\n  code ${k}\n`), false],
  ])("%s renders item by item as the uncut list", (_name, text, cut) => {
    const pieces = markdownPieces(text, false, 0, 0)!;
    expect(pieces.some((p) => p.continues)).toBe(cut);
    const whole = render(text);
    expect(shownItems(renderJoined(pieces))).toEqual(shownItems(whole));
    expect(renderJoined(pieces)).toBe(whole);
    expect(pieces.reduce((n, p) => n + p.lines, 0)).toBe(text.split("\n").length);
  });

  it("cuts the long loose list of a long note into pieces of bounded size", () => {
    const words = Array.from({ length: 200 }, (_, i) => `w${i}`).join(" ");
    const text = sample(3) + "\n\n" + loose(400, (k) => `- pasted ${k} ${words}`);
    const pieces = markdownPieces(text, false)!;
    expect(pieces.filter((p) => p.continues && p.loose).length).toBeGreaterThan(10);
    expect(pieces.every((p) => p.text.length < 2 * 16 * 1024)).toBe(true);
  });
});

describe("cutting a text again after an edit", () => {
  const base = sample(12) + "\n\n" + items(400, (k) => `- entry ${k}\nlazy ${k}`) + "\n\n# After\n\ntext\n";
  const noDefinitions = base.replace(/^\[.*$/gm, "");
  const at = (text: string, needle: string) => text.indexOf(needle);
  const edits: [string, (t: string) => string][] = [
    ["a key in a paragraph", (t) => t.replace("Intro 5 with", "Intro 5x with")],
    ["a key at the start", (t) => "x" + t],
    ["a key at the end", (t) => t + "x"],
    ["a key inside the long list", (t) => t.replace("- entry 200\n", "- entry 200x\n")],
    ["a blank line and a heading that split a group", (t) => t.replace("Intro 3 with", "Intro\n\n# New\n\n3 with")],
    ["an unclosed fence that takes the rest", (t) => t.slice(0, at(t, "# Part 6")) + "```\n" + t.slice(at(t, "# Part 6"))],
    ["a blank line removed between groups", (t) => t.replace("# Part 8\n\n", "# Part 8\n")],
    ["a definition written", (t) => t.replace("Intro 4 with", "[d]: https://d.example\n\nIntro 4 with")],
    ["a definition on the last line", (t) => t + "\n[e]: https://e.example"],
    ["a stretch deleted", (t) => t.slice(0, at(t, "# Part 2")) + t.slice(at(t, "# Part 9"))],
  ];
  it.each(edits)("%s cuts as a fresh cutting does", (_name, edit) => {
    const before = cutMarkdown(null, noDefinitions, false, 0, 2048);
    const edited = edit(noDefinitions);
    const again = cutMarkdown(before, edited, false, 0, 2048);
    expect(again?.pieces).toEqual(cutMarkdown(null, edited, false, 0, 2048)?.pieces);
  });

  it("keeps the pieces before and after the edited group as they were", () => {
    const before = cutMarkdown(null, noDefinitions, false, 0, 2048)!;
    const again = cutMarkdown(before, noDefinitions.replace("Intro 5 with", "Intro 5x with"), false, 0, 2048)!;
    const fresh = again.pieces.filter((p) => !before.pieces.includes(p));
    expect(fresh.map((p) => p.text.includes("Intro 5x"))).toContain(true);
    expect(fresh.length).toBeLessThanOrEqual(2);
  });
});

describe("cutting in slices", () => {
  const long = items(20000, (k) => `- entry ${k}\nlazy ${k}`);
  it("answers what the cut at once answers, over several tasks", async () => {
    const before = cutMarkdown(null, long, false)!;
    const edited = long.replace("- entry 9000\n", "- entry 9000 edited\n");
    let tasks = 0;
    const answer = await new Promise<ReturnType<typeof cutMarkdown>>((resolve) => {
      const count = () => {
        tasks++;
        setTimeout(count, 0);
      };
      setTimeout(count, 0);
      cutMarkdownLater(before, edited, false, resolve, 0);
    });
    expect(answer?.pieces).toEqual(cutMarkdown(null, edited, false)?.pieces);
    expect(tasks).toBeGreaterThan(3);
  });

  it("never answers once cancelled", async () => {
    let answered = false;
    cutMarkdownLater(null, long, false, () => (answered = true), 0).cancel();
    await new Promise((r) => setTimeout(r, 50));
    expect(answered).toBe(false);
  });
});

// The note of the report: `1. Step` items, and after every tenth one a
// detail line indented less than the item's text, which ends the list, so
// that numbering starts again after each detail.
const stepsWithDetails = (n: number) => items(n, (k) => `1. Step ${k}` + (k % 10 === 9 ? `\n  - detail ${k}` : ""));

describe("pieces of constructs that run over several lines", () => {
  it.each([
    ["numbered items ended by under-indented details", stepsWithDetails(400), false],
    ["items of another delimiter start a new list", items(200, (k) => (k % 7 === 6 ? `1) other ${k}` : `1. step ${k}`)), false],
    ["a formula whose opening line holds text", "Intro\n\n$$ \\text{tag}\nx\n\n# not a heading\n\n$$\n\n" + sample(3), false],
    ["a formula opened with three dollars", "$$$\nx\n$$\n\n# not a heading\n$$$\n\n" + sample(3), false],
    ["a formula inside a list item, ended with the item", "- a\n  $$\n  b\n\n# h\n$$\n\n# inside\n\n$$\n\n" + sample(3), false],
    ["a fence inside a list item, ended with the item", "- a\n  ```\n\nText\n```\n\n# inside\n\n```\n\n" + sample(3), false],
    ["an unclosed comment, raw HTML off", sample(2) + "\n\n<!--\n\n# hidden\n\n" + sample(2, 5), false],
    ["a pre block with a blank line, raw HTML off", sample(2) + "\n\n<pre>\n\n# inside\n\n</pre>\n\n" + sample(2, 5), false],
    ["a details block around Markdown, raw HTML on", sample(2) + "\n\n<details>\n\n# inside\n\n</details>\n\n" + sample(2, 5), true],
    ["an inline element left open, raw HTML on", sample(2) + "\n\nText <div>open\n\n# inside\n\nmore</div>\n\n" + sample(2, 5), true],
    ["definitions in a quote and a list item", "> [q]: /quote\n\n- [l]: /item\n\n" + sample(3) + "\n\n[q] and [l]", false],
    ["a definition whose title is on the next line", "[t]:\n/url\n'Title'\n\n" + sample(3) + "\n\n[t]", false],
    ["a label defined twice: the first one holds", "[d]: /first\n\n" + sample(3) + "\n\n[d]: /second\n\n[d]", false],
    ["text that only looks like a definition", "Text\n[n]: /not\n\n" + sample(3) + "\n\n[n]", false],
    [
      "a definition whose paragraph goes on with lazy lines",
      "> [q]: /quoted\n> Words\nlazy\na | b\n--|--\n1 | 2\n    lazy code\n\n" + items(100, (k) => `${k + 1}. step [q]`),
      false,
    ],
    ["a closing pre tag alone on its line, then a fence", "Text\n\n</pre>\n```\ncode\n\n# not 1\n````\n\n" + sample(3), false],
    ["a list made loose by a blank line before an empty item", items(60, (k) => `- item ${k}`) + "\n\n- \n\n* another list\n\n" + sample(3), false],
    [
      "indented code right after a table, over a blank line",
      items(20, (k) => `| a | b |\n|---|---|\n| ${k} | 2 |\n\tcode ${k}\n\n\tmore code ${k}\n`) + sample(2),
      false,
    ],
    ["lines of no-break spaces, which are text", items(30, (k) => `Text ${k}\n\u00a0\nmore text ${k}\n`) + sample(2), false],
  ])("%s renders as the uncut text", (_name, text, html) => {
    for (const cutBlocksFrom of [0, 1024]) {
      const pieces = markdownPieces(text, html, 0, cutBlocksFrom)!;
      expect(pieces.length).toBeGreaterThan(1);
      expect(renderJoined(pieces, html)).toBe(render(text, html));
    }
  });

  it("numbers every item of a long cut list as the whole list does", () => {
    const text = stepsWithDetails(900);
    const pieces = markdownPieces(text, false, 0, 0)!;
    expect(pieces.filter((p) => p.continues).length).toBeGreaterThan(20);
    const shown = document.createElement("div");
    shown.innerHTML = renderJoined(pieces);
    const whole = document.createElement("div");
    whole.innerHTML = render(text);
    const numbers = (root: Element) =>
      Array.from(root.querySelectorAll(":scope > ol")).flatMap((ol) =>
        Array.from(ol.children, (_li, k) => Number(ol.getAttribute("start") ?? 1) + k),
      );
    expect(numbers(whole)).toHaveLength(900);
    expect(numbers(shown)).toEqual(numbers(whole));
  });
});

