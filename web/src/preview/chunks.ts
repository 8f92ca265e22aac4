// A long note is rendered as a run of independent pieces, so that an edit
// parses again only the piece it falls in, and the first render of a large
// note can be sliced between pieces instead of blocking the page.

/** Below this many characters the whole text is rendered in one go. */
export const CHUNKED_FROM = 16 * 1024;

const BLANK = /^\s*$/;
const FENCE = /^ {0,3}(`{3,}|~{3,})/;
const LIST_ITEM = /^(?:[-*+]|\d{1,9}[.)])(?:\s|$)/;
const DEFINITION = /^ {0,3}\[[^\]]+\]:\s*\S/;
const HTML_START = /^ {0,3}<[A-Za-z!?/]/m;

// After a blank line, a line that starts a block of its own at the top level:
// not indented (that continues a list item or is indented code) and not a
// list item (that continues the list above, making it a loose one).
function startsTopLevel(line: string): boolean {
  return line !== "" && !/^\s/.test(line) && !LIST_ITEM.test(line);
}

function hash(text: string): number {
  let h = 0;
  for (let i = 0; i < text.length; i++) h = (h * 31 + text.charCodeAt(i)) | 0;
  return h >>> 0;
}

// Content-defined piece ends, so that an edit moves no boundary but its own:
// every heading, and about one in six of the other places where a piece may end.
function endsPieceBefore(line: string): boolean {
  return line.startsWith("#") || hash(line) % 6 === 0;
}

/**
 * The pieces of `text` that render, one after the other, as the whole text
 * does; null when it must be rendered whole: a short text, footnotes (they
 * pair references and definitions across the note) or, with raw HTML on, an
 * HTML block (raw elements may enclose blank lines).
 */
export function markdownChunks(text: string, renderHtml: boolean, minLength = CHUNKED_FROM): string[] | null {
  return markdownPieces(text, renderHtml, minLength)?.map((p) => p.text) ?? null;
}

export interface MarkdownPiece {
  text: string;
  /** How many lines of the note the piece holds; definitions given to it from elsewhere are not counted. */
  lines: number;
}

/** The pieces of `markdownChunks`, each with the number of the note's lines it holds. */
export function markdownPieces(text: string, renderHtml: boolean, minLength = CHUNKED_FROM): MarkdownPiece[] | null {
  if (text.length < minLength || text.includes("[^")) return null;
  if (renderHtml && HTML_START.test(text)) return null;
  const lines = text.split("\n");
  const pieces: MarkdownPiece[] = [];
  const definitions: string[] = [];
  let current: string[] = [];
  let fence: string | null = null;
  let math = false;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    current.push(line);
    if (fence !== null) {
      const close = FENCE.exec(line);
      if (close && close[1][0] === fence[0] && close[1].length >= fence.length && line.trim() === close[1]) fence = null;
      continue;
    }
    if (math) {
      if (line.trim() === "$$") math = false;
      continue;
    }
    const open = FENCE.exec(line);
    if (open) {
      fence = open[1];
      continue;
    }
    if (line.trim() === "$$") {
      math = true;
      continue;
    }
    if (DEFINITION.test(line)) definitions.push(line);
    const next = lines[i + 1];
    if (BLANK.test(line) && next !== undefined && startsTopLevel(next) && endsPieceBefore(next)) {
      pieces.push({ text: current.join("\n"), lines: current.length });
      current = [];
    }
  }
  pieces.push({ text: current.join("\n"), lines: current.length });
  if (definitions.length === 0) return pieces;
  // A reference link may use a definition written in another piece.
  const shared = "\n\n" + definitions.join("\n");
  const uses = (p: string) => p.includes("][") || p.includes("] [") || /\[[^\]]+\](?!\()/.test(p);
  return pieces.map((p) => (uses(p.text) ? { text: p.text + shared, lines: p.lines } : p));
}

/** React keys for the pieces: the same piece keeps its rendering wherever it moves. */
export function chunkKeys(pieces: readonly string[]): string[] {
  const seen = new Map<string, number>();
  return pieces.map((p) => {
    const n = seen.get(p) ?? 0;
    seen.set(p, n + 1);
    return `${n}:${p}`;
  });
}

export interface Page {
  key: string;
  pieces: { key: string; text: string }[];
}

/**
 * Pieces grouped into pages of about sixteen, again by content, so that a
 * long note is a few hundred components to compare on every change rather
 * than thousands.
 */
export function chunkPages(pieces: readonly string[]): Page[] {
  const keys = chunkKeys(pieces);
  const pages: Page[] = [];
  let current: Page["pieces"] = [];
  const close = () => {
    pages.push({ key: current.map((p) => p.key).join("\u0001"), pieces: current });
    current = [];
  };
  pieces.forEach((text, i) => {
    current.push({ key: keys[i], text });
    if (hash(text) % 16 === 0) close();
  });
  if (current.length > 0) close();
  return pages;
}
