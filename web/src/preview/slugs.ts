// Finding the piece of a long note that holds a heading, for an in-page link
// to a part of the preview that is not shown. The ids come from the same
// slugger the preview uses; the heading texts are read from the source with
// its inline markup taken off, which is close to what the preview shows.
import type { Element, Root } from "hast";
import katex from "katex";
import rehypeSlug from "rehype-slug";

const addIds = (rehypeSlug as unknown as () => (tree: Root) => void)();

/** The ids the preview gives headings of these texts within one piece, in order. */
export function headingIds(texts: readonly string[]): string[] {
  const children: Element[] = texts.map((value) => ({
    type: "element",
    tagName: "h2",
    properties: {},
    children: [{ type: "text", value }],
  }));
  addIds({ type: "root", children });
  return children.map((h) => String(h.properties.id ?? ""));
}

const FENCE = /^ {0,3}(`{3,}|~{3,})/;
const ATX = /^ {0,3}#{1,6}(?:[ \t]+(.*?))?(?:[ \t]+#+)?[ \t]*$/;
const SETEXT = /^ {0,3}(?:=+|-+)[ \t]*$/;

// The text KaTeX's output holds for a formula: what the slugger reads of it.
function mathText(tex: string): string {
  const html = katex.renderToString(tex, { displayMode: false, throwOnError: false });
  return new DOMParser().parseFromString(html, "text/html").body.textContent ?? "";
}

function plainText(inline: string): string {
  // Code and math are kept as they render, out of reach of the markup
  // stripped below.
  const kept: string[] = [];
  const keep = (text: string) => `\u0001${kept.push(text) - 1}\u0001`;
  return inline
    .replace(/\\(.)/g, "\u0000$1")
    .replace(/(`+)(.*?)\1/g, (_m, _ticks, code: string) => keep(code.replace(/\u0000/g, "\\")))
    .replace(/(?<!\u0000)(\$\$?)([^$]+?)\1/g, (_m, _d, tex: string) => keep(mathText(tex.replace(/\u0000/g, "\\"))))
    // An image's alt text is no text of the heading's.
    .replace(/!\[[^\]]*\]\([^)]*\)/g, "")
    .replace(/\[([^\]]*)\]\([^)]*\)/g, "$1")
    .replace(/\[([^\]]*)\]\[[^\]]*\]/g, "$1")
    .replace(/<[^>]+>/g, "")
    .replace(/\*+|~~/g, "")
    .replace(/(^|[^\p{L}\p{N}])_+|_+(?=[^\p{L}\p{N}]|$)/gu, "$1")
    .replace(/\u0000/g, "")
    .replace(/\u0001(\d+)\u0001/g, (_m, i: string) => kept[Number(i)])
    .trim();
}

/** The texts of a piece's headings (ATX and setext), outside fenced code. */
export function headingTexts(piece: string): string[] {
  const texts: string[] = [];
  let fence: string | null = null;
  let previous = "";
  for (const line of piece.split("\n")) {
    const open = FENCE.exec(line);
    if (fence !== null) {
      if (open && open[1][0] === fence[0] && open[1].length >= fence.length && line.trim() === open[1]) fence = null;
      previous = "";
      continue;
    }
    if (open) {
      fence = open[1];
      previous = "";
      continue;
    }
    const atx = ATX.exec(line);
    if (atx) texts.push(plainText(atx[1] ?? ""));
    else if (SETEXT.test(line) && previous.trim() !== "" && !ATX.test(previous)) texts.push(plainText(previous));
    previous = atx ? "" : line;
  }
  return texts;
}

/** The index of the piece with a heading of this id (or its sanitised form), or null. */
export function pieceWithAnchor(pieces: readonly string[], id: string): number | null {
  if (!id) return null;
  const wanted = new Set([id, id.replace(/^user-content-/, "")]);
  for (let i = 0; i < pieces.length; i++) {
    const piece = pieces[i];
    if (!piece.includes("#") && !/\n {0,3}(?:=+|-+)[ \t]*(?:\n|$)/.test(piece)) continue;
    if (headingIds(headingTexts(piece)).some((found) => wanted.has(found))) return i;
  }
  return null;
}

/**
 * Whether the text's headings could take ids other than those each would
 * take in a piece of its own: the slugger numbers a repeated id within the
 * text it is given, so only the whole text knows the second one's number.
 */
export function headingsShareAnId(text: string): boolean {
  if (!text.includes("#") && !/\n {0,3}(?:=+|-+)[ \t]*(?:\n|$)/.test(text)) return false;
  const ids = headingTexts(text).map((t) => headingIds([t])[0]);
  const all = new Set(ids);
  return all.size !== ids.length || ids.some((id) => /-\d+$/.test(id) && all.has(id.replace(/-\d+$/, "")));
}
