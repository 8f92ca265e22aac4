import Markdown from "react-markdown";
import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { chunkKeys, CHUNKED_FROM, markdownChunks, markdownPieces } from "./chunks";
import { rehypePlugins, remarkPlugins } from "./pipeline";

const render = (text: string, html = false) =>
  renderToStaticMarkup(
    <Markdown remarkPlugins={remarkPlugins} rehypePlugins={rehypePlugins(html)}>
      {text}
    </Markdown>,
  ).replace(/>\s+</g, "><");

// Every construct whose meaning a blank line could change, many times over,
// with headings that differ so their ids do too.
function sample(parts: number): string {
  const out: string[] = [];
  for (let k = 0; k < parts; k++) {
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
    const pieces = markdownChunks(text, false, 0)!;
    expect(pieces.length).toBeGreaterThan(30);
    expect(pieces.map((p) => render(p)).join("")).toBe(render(text));
  });

  it("with raw HTML on but no HTML block, the pieces still render as the whole", () => {
    const text = sample(5) + "\n\nInline <mark>only</mark>.";
    const pieces = markdownChunks(text, true, 0)!;
    expect(pieces.map((p) => render(p, true)).join("")).toBe(render(text, true));
  });

  it.each([
    ["a short text", "# a\n\nb", false, CHUNKED_FROM],
    ["footnotes", "x[^1]\n\n# h\n\n[^1]: note", false, 0],
    ["an HTML block with raw HTML on", "<details>\n\n# inside\n\n</details>", true, 0],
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
    expect(pieces.some((p) => p.text.endsWith("[shortcut]: https://s.example") && !p.text.startsWith("[ref0]"))).toBe(true);
    const lines = text.split("\n");
    let at = 0;
    for (const piece of pieces) {
      expect(piece.text.startsWith(lines.slice(at, at + piece.lines).join("\n"))).toBe(true);
      at += piece.lines;
    }
    expect(at).toBe(lines.length);
  });

  it("gives equal pieces distinct keys", () => {
    expect(chunkKeys(["a", "b", "a"])).toEqual(["0:a", "0:b", "1:a"]);
  });
});
