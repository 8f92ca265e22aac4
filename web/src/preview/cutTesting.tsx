// Rendering a note whole and as the preview shows its pieces, for tests
// that compare the two, and seeded notes that mix every construct a cut
// could break.
import Markdown from "react-markdown";
import { renderToStaticMarkup } from "react-dom/server";
import { expect } from "vitest";
import { cutMarkdown, looseEnds, type MarkdownPiece } from "./chunks";
import { pieceSource, rehypePlugins, rehypePluginsFrom, remarkPlugins } from "./pipeline";

// Markup as the page's own parser reads it back, so that both sides of a
// comparison are written out alike.
// Text of the top level (an HTML block shown as text) is laid out as a block
// of its own, so the line breaks around it show nothing either.
const normalised = (markup: string) => {
  const holder = document.createElement("div");
  holder.innerHTML = markup;
  return outer(holder);
};

function outer(holder: Element): string {
  holder.normalize();
  for (const node of Array.from(holder.childNodes)) {
    if (node.nodeType !== Node.TEXT_NODE) continue;
    node.textContent = node.textContent!.trim();
    if (node.textContent === "") node.remove();
  }
  return holder.innerHTML.replace(/>\s+</g, "><");
}

export const render = (text: string, html = false) =>
  normalised(
    renderToStaticMarkup(
      <Markdown remarkPlugins={remarkPlugins} rehypePlugins={rehypePlugins(html)}>
        {text}
      </Markdown>,
    ),
  );

// The pieces as the preview shows them: each rendered with the number its
// ordered list goes on from, and a list that goes on from the piece before
// joined to that piece's last list. Fails where a cut would show a seam.
export function renderJoined(pieces: MarkdownPiece[], html = false): string {
  const out = document.createElement("div");
  pieces.forEach((piece, i) => {
    const part = document.createElement("div");
    const { source, remarkPlugins } = pieceSource(piece.text, piece.definitions, looseEnds(piece, pieces[i + 1]));
    part.innerHTML = renderToStaticMarkup(
      <Markdown remarkPlugins={remarkPlugins} rehypePlugins={rehypePluginsFrom(html, piece.start)}>
        {source}
      </Markdown>,
    );
    if (piece.continues) {
      const before = out.lastElementChild!;
      const first = part.firstElementChild!;
      expect(first.tagName).toBe(before.tagName);
      expect(["UL", "OL"]).toContain(first.tagName);
      if (first.tagName === "OL") {
        expect(Number(first.getAttribute("start") ?? 1)).toBe(Number(before.getAttribute("start") ?? 1) + before.children.length);
      }
      before.append(...first.childNodes);
      first.remove();
    }
    // A line break before each piece, as the whole text has between blocks.
    out.append("\n", ...part.childNodes);
  });
  return outer(out);
}

// Seeded documents mixing every construct that can run over lines, cut
// with the thresholds low so that documents a few dozen lines long are.
export function random(seed: number) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export function generated(seed: number, html: boolean): string {
  const r = random(seed);
  const int = (n: number) => Math.floor(r() * n);
  const pick = <T,>(xs: readonly T[]) => xs[int(xs.length)];
  let id = 0;
  const word = () => pick(["alpha", "beta", "[ref1]", "[ref2][]", "$x_1$", "`<div>`", "*em*", "<span>", "<mark>m</mark>", "<br>", "plain"]);
  const text = () => `${pick(["Text", "More", "Words"])} ${++id} ${word()} ${word()}`;
  const inner = () =>
    pick([
      () => text(),
      () => "```\n" + pick(["code", "- item", `# hash ${++id}`]) + "\n\n" + pick(["```", "", "more"]),
      () => "$$" + pick(["", " tag"]) + "\nx\n\n" + pick(["$$", "y"]),
      () => `- nested ${++id}`,
      () => `1. nested ${++id}`,
      () => `[ref${int(3)}]: /in-${id++}`,
      () => `> ${text()}`,
      () => "| a | b |\n|---|---|\n| 1 | 2 |",
    ])();
  const indent = (block: string, by: number) => block.split("\n").map((l) => (l === "" ? l : " ".repeat(by) + l)).join("\n");
  const list = () => {
    const ordered = r() < 0.6;
    const delimiter = pick([".", ".", ")"]);
    const bullet = pick(["-", "*", "+"]);
    const numbered = r() < 0.5;
    const start = pick([1, 1, 3, 10]);
    const out: string[] = [];
    for (let k = 0, n = 3 + int(12); k < n; k++) {
      const marker = ordered ? `${numbered ? start + k : 1}${delimiter}` : bullet;
      out.push(`${marker} ${r() < 0.05 ? "" : `Step ${++id}`}`);
      const roll = r();
      if (roll < 0.1) out.push(`  - detail ${++id}`);
      else if (roll < 0.2) out.push(indent(inner(), marker.length + 1));
      else if (roll < 0.25) out.push(`lazy ${++id}`);
      else if (roll < 0.28) out.push("");
      else if (roll < 0.3) out.push(`${pick(["*", "-", "2."])} switch ${++id}`);
    }
    return out.join("\n");
  };
  const block = () =>
    pick([
      () => `# Heading ${++id}`,
      () => `Setext ${++id}\n${pick(["===", "---"])}`,
      () => text() + "\n" + text(),
      list,
      list,
      list,
      () => "$$" + pick(["", " \\text{on the opening line}", "$", " x"]) + `\nx^2\n\n# not ${++id}\n` + pick(["$$", "$$$", "$$ x"]),
      () => pick(["```", "~~~~", "```js"]) + `\nconst a = 1;\n\n# not ${++id}\n` + pick(["```", "~~~~~", "```` ", "~~~"]),
      () => `<!--\n\n# hidden ${++id}\n` + pick(["-->", "", "- ->"]),
      () => `<pre>\n\n# inside ${++id}\n` + pick(["</pre>", ""]),
      () => "<div>\n" + text() + `\n\n# in div ${++id}\n\n</div>`,
      () => "<details><summary>s</summary>\n\n" + text() + "\n\n</details>",
      () => "| a | b |\n|---|---|\n| 1 | 2 |\n" + pick(["", "lazy row", "- after"]),
      () => "a | b\n--|--\n1 | 2",
      () => `[ref${int(3)}]: https://e.example/${id++}` + pick(["", '\n"Title"', "\n[ref9]: /nine"]),
      () => `> [ref${int(3)}]: /quoted-${id++}\n> ${text()}\nlazy ${++id}`,
      () => `> - quoted item ${++id}\n> 2. other\ncontinued`,
      () => "    indented code\n\n    more code",
      () => pick(["-\ttab item\n\tcontinued", "1.\tstep\n\t- nested\n2.\tnext", "\tindented by a tab\n\n\tmore", ">\tquoted\n>\t- item"]),
      () => text() + "\n\u00a0\n" + text(),
      () => pick(["---", "***", "- - -"]),
      () => text() + "\n" + pick(["2. not an item", "- an item", "1. an item", "<div>", "    still text", "$$", "```"]),
      () => (r() < 0.1 ? `Note[^${int(2)}]\n\n[^${int(2)}]: the note` : text()),
      () => (html ? pick(["Text <div>open", "<section>\n\ninside\n\n</section>", "a <b>b</b> c", "x<y"]) : text()),
    ])();
  const out: string[] = [];
  for (let k = 0, n = 5 + int(8); k < n; k++) out.push(block(), pick(["\n\n", "\n\n", "\n\n", "\n", "\n\n\n"]));
  return out.join("");
}

/**
 * Checks the seeds' notes: each cut renders as the whole note does, and cut
 * again after an edit it gives what a fresh cut gives. A failure names its seed.
 */
export function checkGenerated(seeds: readonly number[]) {
  let cut = 0;
  for (const seed of seeds) {
    const html = seed % 3 === 0;
    const text = generated(seed, html);
    const cutBlocksFrom = seed % 2 === 0 ? 0 : 256;
    const cutting = cutMarkdown(null, text, html, 0, cutBlocksFrom);
    if (cutting === null) continue;
    if (cutting.pieces.length > 1) cut++;
    else if (cutting.pieces[0].definitions === undefined) continue;
    let joined: string;
    try {
      joined = renderJoined(cutting.pieces, html);
    } catch (seam) {
      expect.fail(`seed ${seed}: a piece does not go on with the list before it (${seam})\n${text}`);
    }
    if (joined !== render(text, html)) {
      expect.fail(`seed ${seed}: the pieces render otherwise than the whole text\n${text}`);
    }
    const r = random(seed);
    const lines = text.split("\n");
    const at = Math.floor(r() * lines.length);
    lines.splice(at, Math.floor(r() * 3), ...generated(seed + 7, html).split("\n").slice(0, Math.floor(r() * 6)));
    const edited = lines.join("\n");
    const again = cutMarkdown(cutting, edited, html, 0, cutBlocksFrom);
    if (JSON.stringify(again?.pieces) !== JSON.stringify(cutMarkdown(null, edited, html, 0, cutBlocksFrom)?.pieces)) {
      expect.fail(`seed ${seed}: cut again after an edit, the pieces differ from a fresh cut`);
    }
  }
  // Most notes must really be cut, or the check proves little.
  expect(cut).toBeGreaterThan(seeds.length / 2);
}
