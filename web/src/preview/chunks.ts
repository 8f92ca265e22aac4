// A long note is rendered as a run of independent pieces, so that an edit
// parses again only the piece it falls in, and the first render of a large
// note can be sliced between pieces instead of blocking the page.

import { Structure, type TopList } from "./structure";

/** Below this many characters the whole text is rendered in one go. */
export const CHUNKED_FROM = 16 * 1024;

// Only spaces and tabs make a blank line: a no-break space is text.
const BLANK = /^[ \t]*$/;
const LIST_ITEM = /^(?:[-*+]|\d{1,9}[.)])(?:\s|$)/;

// After a blank line that leaves only lists open, a line that ends them and
// starts a block of its own at the top level: not indented (that continues
// a list item) and not a list item (that continues the list above, making
// it a loose one).
function endsLists(line: string): boolean {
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
 * does; null when it must be rendered whole: a short text, or footnotes
 * (they number references and link back to them across the note).
 */
export function markdownChunks(text: string, renderHtml: boolean, minLength = CHUNKED_FROM): string[] | null {
  return markdownPieces(text, renderHtml, minLength)?.map((p) => p.text) ?? null;
}

export interface MarkdownPiece {
  text: string;
  /**
   * The note's paragraphs that may define link references, rendered before
   * the piece's own text but showing nothing but those definitions: a
   * reference finds its definition wherever in the note that is.
   */
  definitions?: string;
  /** How many lines of the note the piece holds; definitions given to it from elsewhere are not counted. */
  lines: number;
  /** The piece goes on with the list the piece before it ends with. */
  continues?: boolean;
  /** The number of its first item, when that list is an ordered one. */
  start?: number;
  /**
   * That list is a loose one: both sides of the cut render their items as
   * loose, even a side holding a single item and no blank line.
   */
  loose?: boolean;
}

/** Whether `piece`'s first and last top-level lists are parts of a loose list cut there (`next` follows it). */
export function looseEnds(piece: MarkdownPiece, next: MarkdownPiece | undefined): { first: boolean; last: boolean } {
  return { first: piece.continues === true && piece.loose === true, last: next?.continues === true && next.loose === true };
}

/** The pieces of `markdownChunks`, each with the number of the note's lines it holds. */
export function markdownPieces(
  text: string,
  renderHtml: boolean,
  minLength = CHUNKED_FROM,
  cutBlocksFrom = CUT_BLOCKS_FROM,
): MarkdownPiece[] | null {
  return cutMarkdown(null, text, renderHtml, minLength, cutBlocksFrom)?.pieces ?? null;
}

/** A text cut into pieces, kept so that the next version of it is cut again only where it changed. */
export interface Cutting {
  text: string;
  renderHtml: boolean;
  pieces: MarkdownPiece[];
  /** The runs of pieces between blank lines where a top-level block starts; null when definitions are shared. */
  groups: Group[] | null;
}

interface Group {
  /** Where the group starts in the text, and how long it is (without the line break after it). */
  start: number;
  length: number;
  /** Its first line's length: whether a group ends before it depends on that line. */
  head: number;
  parts: MarkdownPiece[];
}

/**
 * The pieces of `text` (null when it is rendered whole), reusing the groups
 * of `previous` before and after the part that changed: typing in a long
 * note cuts again a few thousand characters, not the whole note.
 */
export function cutMarkdown(
  previous: Cutting | null,
  text: string,
  renderHtml: boolean,
  minLength = CHUNKED_FROM,
  cutBlocksFrom = CUT_BLOCKS_FROM,
): Cutting | null {
  const steps = cutSteps(previous, text, renderHtml, minLength, cutBlocksFrom);
  for (;;) {
    const step = steps.next();
    if (step.done) return step.value;
  }
}

/**
 * `cutMarkdown` in slices of at most about `budgetMs` each, one per task,
 * so that keys typed meanwhile are taken at once; `done` gets the result
 * unless the cut is cancelled first.
 */
export function cutMarkdownLater(
  previous: Cutting | null,
  text: string,
  renderHtml: boolean,
  done: (cutting: Cutting | null) => void,
  budgetMs = 8,
): { cancel(): void } {
  const steps = cutSteps(previous, text, renderHtml, CHUNKED_FROM, CUT_BLOCKS_FROM);
  let timer: ReturnType<typeof setTimeout> | undefined;
  const slice = () => {
    const end = performance.now() + budgetMs;
    for (;;) {
      const step = steps.next();
      if (step.done) return done(step.value);
      if (performance.now() >= end) break;
    }
    timer = setTimeout(slice, 0);
  };
  timer = setTimeout(slice, 0);
  return { cancel: () => clearTimeout(timer) };
}

// The cutting, giving the page a turn (a bare yield) every few thousand lines.
function* cutSteps(
  previous: Cutting | null,
  text: string,
  renderHtml: boolean,
  minLength: number,
  cutBlocksFrom: number,
): Generator<void, Cutting | null> {
  if (text.length < minLength || text.includes("[^")) return null;
  const old = previous?.renderHtml === renderHtml ? previous.groups : null;
  let kept: Group[] = [];
  let from = 0;
  let tail: Group[] = [];
  let stopAt: ((start: number) => number | null) | undefined;
  const shift = previous ? text.length - previous.text.length : 0;
  if (old && previous) {
    const before = previous.text;
    let prefix = 0;
    const shorter = Math.min(before.length, text.length);
    while (prefix < shorter && before.charCodeAt(prefix) === text.charCodeAt(prefix)) prefix++;
    let suffix = 0;
    while (suffix < shorter - prefix && before.charCodeAt(before.length - 1 - suffix) === text.charCodeAt(text.length - 1 - suffix)) {
      suffix++;
    }
    // A group stays when it and the first line of the one after it lie in the unchanged start.
    let k = 0;
    while (k + 1 < old.length && old[k + 1].start + old[k + 1].head < prefix) k++;
    kept = old.slice(0, k);
    from = kept.length > 0 ? old[k].start : 0;
    const firstSame = before.length - suffix;
    const starts = new Map(old.map((g, i) => [g.start, i]));
    stopAt = (start) => {
      const was = start - shift;
      const i = starts.get(was);
      return i !== undefined && was >= firstSame ? i : null;
    };
    tail = old;
  }
  const scanned = yield* scanGroups(text, renderHtml, from, cutBlocksFrom, stopAt);
  if (scanned === null) return yield* wholeCut(text, renderHtml, cutBlocksFrom);
  const rest =
    scanned.resumeAt === null
      ? []
      : tail.slice(scanned.resumeAt).map((g) => ({ ...g, start: g.start + shift }));
  const groups = [...kept, ...scanned.groups, ...rest];
  return { text, renderHtml, groups, pieces: groups.flatMap((g) => g.parts) };
}

// Cuts from `from` (the start of a group) to the end, or until `stopAt`
// names a group of the previous cutting that starts where one starts now
// within the unchanged end. A group ends before a line where nothing is
// left open but lists that line ends. Paragraphs that may define link
// references are collected into `definitions`; without it they make the
// answer null, as they are shared by every piece and the whole text must be
// cut at once.
function* scanGroups(
  text: string,
  renderHtml: boolean,
  from: number,
  cutBlocksFrom: number,
  stopAt?: (start: number) => number | null,
  definitions?: string[],
): Generator<void, { groups: Group[]; resumeAt: number | null } | null> {
  const groups: Group[] = [];
  const structure = new Structure(renderHtml);
  let start = from;
  let lines = 0;
  function* close(end: number): Generator<void, void> {
    const body = text.slice(start, end);
    const nl = body.indexOf("\n");
    const head = nl < 0 ? body.length : nl;
    const first = structure.line + 1 - lines;
    // The lists seen since the last group's end: this group's.
    const lists = structure.lists.splice(0);
    const parts = body.length > cutBlocksFrom ? yield* cutInsideBlocks(body, lists, first) : [{ text: body, lines }];
    groups.push({ start, length: end - start, head, parts });
  }
  let at = from;
  for (let seen = 1; ; seen++) {
    if (seen % LINES_PER_STEP === 0) yield;
    const nl = text.indexOf("\n", at);
    const end = nl < 0 ? text.length : nl;
    const line = text.slice(at, end);
    lines++;
    at = end + 1;
    structure.feed(line);
    if (structure.candidates > 0 && !definitions) return null;
    if (nl >= 0 && BLANK.test(line) && structure.quiet) {
      const nextEnd = text.indexOf("\n", at);
      const next = text.slice(at, nextEnd < 0 ? text.length : nextEnd);
      if ((structure.closed ? next !== "" : endsLists(next)) && endsPieceBefore(next)) {
        yield* close(end);
        start = at;
        lines = 0;
        const resume = stopAt?.(start) ?? null;
        if (resume !== null) return { groups, resumeAt: resume };
      }
    }
    if (nl < 0) break;
  }
  yield* close(text.length);
  structure.end();
  definitions?.push(...structure.definitions);
  return { groups, resumeAt: null };
}

// A text with link reference definitions: every piece that may use one is
// given all of them, as rendering it alone would lose them.
function* wholeCut(text: string, renderHtml: boolean, cutBlocksFrom: number): Generator<void, Cutting> {
  const definitions: string[] = [];
  const pieces = (yield* scanGroups(text, renderHtml, 0, cutBlocksFrom, undefined, definitions))!.groups.flatMap((g) => g.parts);
  if (definitions.length === 0) return { text, renderHtml, groups: null, pieces };
  const shared = definitions.join("\n\n");
  return {
    text,
    renderHtml,
    groups: null,
    pieces: pieces.map((p) => (p.text.includes("]") ? { ...p, definitions: shared } : p)),
  };
}

// A single block can be most of a long note: a list pasted from a log or an
// export, thousands of items, with or without blank lines between them. Such
// a piece is cut again between the items of a top-level list; each part then
// renders as a list of its own, which the preview joins up again (no gap,
// the numbering carried on, a loose list's items loose on both sides).

const LINES_PER_STEP = 1024;

/** Pieces longer than this are cut between list items where that is safe. */
export const CUT_BLOCKS_FROM = 8 * 1024;
/** A part is ended at the next safe place once it is this long, hash or not. */
const LONGEST_PART = 16 * 1024;

/**
 * A long top-level list of `text` (one of `lists`, whose lines count from
 * `first`) is cut before items of its own when it is known to be tight (no
 * blank line inside) or loose (a blank line right before one of its items):
 * a blank line elsewhere, say between an item's paragraphs, may or may not
 * make it loose, and a part alone could render otherwise than in the whole.
 */
function* cutInsideBlocks(text: string, lists: readonly TopList[], first: number): Generator<void, MarkdownPiece[]> {
  const lines = text.split("\n");
  yield;
  // Per line where an item of such a list starts, other than its first: how
  // the part that starts there goes on with the list.
  const items = new Map<number, Pick<MarkdownPiece, "start" | "loose">>();
  for (const list of lists) {
    const loose = list.spaced.includes(true);
    if (list.blank && !loose) continue;
    list.items.forEach((line, k) => {
      if (k > 0 && !list.empty[k] && list.quiet[k]) {
        items.set(line - first, { ...(list.ordered ? { start: list.start + k } : {}), ...(loose ? { loose } : {}) });
      }
    });
  }
  const parts: MarkdownPiece[] = [];
  let from = 0;
  let size = 0;
  let tail: Pick<MarkdownPiece, "continues" | "start" | "loose"> = {};
  for (let i = 0; i < lines.length; i++) {
    if (i % LINES_PER_STEP === 0 && i > 0) yield;
    const join = items.get(i);
    if (join !== undefined && i > from && (size >= LONGEST_PART || hash(lines[i]) % 6 === 0)) {
      parts.push({ text: lines.slice(from, i).join("\n"), lines: i - from, ...(parts.length > 0 ? tail : {}) });
      tail = { continues: true, ...join };
      from = i;
      size = 0;
    }
    size += lines[i].length + 1;
  }
  parts.push({ text: lines.slice(from).join("\n"), lines: lines.length - from, ...(parts.length > 0 ? tail : {}) });
  return parts;
}

/**
 * Names for pieces, kept from one version of a text to the next: the same
 * piece keeps its key, and so its rendering, wherever it moves; equal
 * pieces get distinct keys. A key is short, so comparing keys and looking
 * pieces up by them costs nothing like the piece's text.
 */
export class PieceNames {
  private named = new Map<string, string[]>();
  private next = 0;

  /** The keys of `pieces`, in order. */
  name(pieces: readonly string[]): string[] {
    const seen = new Map<string, number>();
    const keys: string[] = [];
    for (const text of pieces) {
      let entry = this.named.get(text);
      if (!entry) this.named.set(text, (entry = []));
      const n = seen.get(text) ?? 0;
      seen.set(text, n + 1);
      keys.push((entry[n] ??= `p${this.next++}`));
    }
    // Texts no longer shown go once there are as many of them as shown ones.
    if (this.named.size > 2 * seen.size + 64) {
      for (const text of this.named.keys()) if (!seen.has(text)) this.named.delete(text);
    }
    return keys;
  }
}
