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
  /** The piece goes on with the list the piece before it ends with. */
  continues?: boolean;
  /** The number of its first item, when that list is an ordered one. */
  start?: number;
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
  if (renderHtml && HTML_START.test(text)) return null;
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
  const scanned = yield* scanGroups(text, from, cutBlocksFrom, stopAt);
  if (scanned === null) return yield* wholeCut(text, renderHtml, cutBlocksFrom);
  const rest =
    scanned.resumeAt === null
      ? []
      : tail.slice(scanned.resumeAt).map((g) => ({ ...g, start: g.start + shift }));
  const groups = [...kept, ...scanned.groups, ...rest];
  return { text, renderHtml, groups, pieces: groups.flatMap((g) => g.parts) };
}

// Follows fences and display formulas line by line: whether a line lies
// outside both and opens neither, so that a blank line or a definition
// there means what it says.
function outsideFences(): (line: string) => boolean {
  let fence: string | null = null;
  let math = false;
  return (line) => {
    if (fence !== null) {
      const close = FENCE.exec(line);
      if (close && close[1][0] === fence[0] && close[1].length >= fence.length && line.trim() === close[1]) fence = null;
      return false;
    }
    if (math) {
      if (line.trim() === "$$") math = false;
      return false;
    }
    const open = FENCE.exec(line);
    if (open) {
      fence = open[1];
      return false;
    }
    if (line.trim() === "$$") {
      math = true;
      return false;
    }
    return true;
  };
}

// Cuts from `from` (the start of a group) to the end, or until `stopAt`
// names a group of the previous cutting that starts where one starts now
// within the unchanged end. Link reference definitions are collected into
// `definitions`; without it they make the answer null, as they are shared
// by every piece and the whole text must be cut at once.
function* scanGroups(
  text: string,
  from: number,
  cutBlocksFrom: number,
  stopAt?: (start: number) => number | null,
  definitions?: string[],
): Generator<void, { groups: Group[]; resumeAt: number | null } | null> {
  const groups: Group[] = [];
  const outside = outsideFences();
  let start = from;
  let lines = 0;
  function* close(end: number): Generator<void, void> {
    const body = text.slice(start, end);
    const nl = body.indexOf("\n");
    const head = nl < 0 ? body.length : nl;
    const parts = body.length > cutBlocksFrom ? yield* cutInsideBlocks(body) : [{ text: body, lines }];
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
    if (outside(line)) {
      if (DEFINITION.test(line)) {
        if (!definitions) return null;
        definitions.push(line);
      } else if (nl >= 0 && BLANK.test(line)) {
        const nextEnd = text.indexOf("\n", at);
        const next = text.slice(at, nextEnd < 0 ? text.length : nextEnd);
        if (startsTopLevel(next) && endsPieceBefore(next)) {
          yield* close(end);
          start = at;
          lines = 0;
          const resume = stopAt?.(start) ?? null;
          if (resume !== null) return { groups, resumeAt: resume };
        }
      }
    }
    if (nl < 0) break;
  }
  yield* close(text.length);
  return { groups, resumeAt: null };
}

// A text with link reference definitions: every piece that may use one is
// given all of them, as rendering it alone would lose them.
function* wholeCut(text: string, renderHtml: boolean, cutBlocksFrom: number): Generator<void, Cutting> {
  const definitions: string[] = [];
  const pieces = (yield* scanGroups(text, 0, cutBlocksFrom, undefined, definitions))!.groups.flatMap((g) => g.parts);
  if (definitions.length === 0) return { text, renderHtml, groups: null, pieces };
  const shared = "\n\n" + definitions.join("\n");
  const uses = (p: string) => p.includes("][") || p.includes("] [") || /\[[^\]]+\](?!\()/.test(p);
  return { text, renderHtml, groups: null, pieces: pieces.map((p) => (uses(p.text) ? { ...p, text: p.text + shared } : p)) };
}

// A single block can be most of a long note: a list pasted from a log or an
// export, thousands of items without a blank line. Such a piece is cut again
// between the items of a tight list; each part then renders as a list of its
// own, which the preview joins up again (no gap, the numbering carried on).

const LINES_PER_STEP = 2048;

/** Pieces longer than this are cut between list items where that is safe. */
export const CUT_BLOCKS_FROM = 8 * 1024;
/** A part is ended at the next safe place once it is this long, hash or not. */
const LONGEST_PART = 16 * 1024;

const ITEM = /^(?:([-*+])|(\d{1,9})([.)]))[ \t]+\S/;
const THEMATIC = /^(?:(?:-[ \t]*){3,}|(?:\*[ \t]*){3,}|(?:_[ \t]*){3,})$/;
// Lines that end a list at the top level without a blank line.
const ENDS_LIST = /^(?:#{1,6}(?:\s|$)|>|`{3}|~{3}|\$\$\s*$)/;

interface OpenList {
  kind: string;
  start: number;
  items: number;
}

// Per line: whether it is plain text of the top level, neither inside nor
// opening a fence, a formula or raw HTML (which may hold item lines and
// blank lines of their own).
function plainLines(lines: readonly string[]): boolean[] {
  const outside = outsideFences();
  let htmlEnd: string | null = null;
  return lines.map((line) => {
    if (htmlEnd !== null) {
      if (line.includes(htmlEnd)) htmlEnd = null;
      return false;
    }
    if (!outside(line)) return false;
    const html = /^\s*<(!--|script|pre|style|textarea|\?|![A-Za-z]|!\[CDATA\[)?/i.exec(line);
    if (html) {
      const ends: Record<string, string> = { "!--": "-->", script: "</", pre: "</", style: "</", textarea: "</", "?": "?>" };
      const kind = html[1]?.toLowerCase();
      if (kind !== undefined) htmlEnd = ends[kind] ?? (kind === "![cdata[" ? "]]>" : ">");
      return false;
    }
    return true;
  });
}

const ITEM_START = /^(?:[-*+]|\d{1,9}[.)])(?:\s|$)/;

/**
 * Lists that lie wholly inside one run of non-blank lines, so that they are
 * tight and nothing after a blank line can go on with them, are cut before
 * items of their own.
 */
function* cutInsideBlocks(text: string): Generator<void, MarkdownPiece[]> {
  const lines = text.split("\n");
  const plain = plainLines(lines);
  const parts: MarkdownPiece[] = [];
  let from = 0;
  let size = 0;
  let tail: Pick<MarkdownPiece, "continues" | "start"> = {};
  const cutBefore = (at: number, start: number | undefined) => {
    parts.push({ text: lines.slice(from, at).join("\n"), lines: at - from, ...(parts.length > 0 ? tail : {}) });
    tail = { continues: true, ...(start === undefined ? {} : { start }) };
    from = at;
    size = 0;
  };
  // Whether the run before ends every list above it and holds none itself.
  let listless = true;
  let run = 0;
  while (run < lines.length) {
    if (BLANK.test(lines[run])) {
      size += lines[run++].length + 1;
      continue;
    }
    let end = run;
    while (end < lines.length && !BLANK.test(lines[end])) end++;
    let after = end;
    while (after < lines.length && BLANK.test(lines[after])) after++;
    const opensAlone = run === 0 || startsTopLevel(lines[run]) || listless;
    const closesAlone = after === lines.length || startsTopLevel(lines[after]);
    const cuttable = opensAlone && closesAlone && plain.slice(run, end).every(Boolean);
    listless = startsTopLevel(lines[run]) && !lines.slice(run, end).some((l) => ITEM_START.test(l));
    let list: OpenList | null = null;
    for (let i = run; i < end; i++) {
      if (i % LINES_PER_STEP === 0) yield;
      const line = lines[i];
      const item = cuttable && !THEMATIC.test(line) ? ITEM.exec(line) : null;
      if (item) {
        const kind = item[1] ?? item[3];
        const number = item[2] === undefined ? 1 : Number(item[2]);
        if (list && list.kind === kind) {
          if (i > from && (size >= LONGEST_PART || hash(line) % 6 === 0)) {
            cutBefore(i, item[2] === undefined ? undefined : list.start + list.items);
          }
          list.items++;
        } else {
          // An ordered item not numbered 1 cannot break into a paragraph: after
          // text it may be more of that text, so nothing is cut until a list
          // surely starts.
          list = item[2] === undefined || number === 1 || i === run ? { kind, start: number, items: 1 } : null;
        }
      } else if (ENDS_LIST.test(line) || THEMATIC.test(line)) {
        list = null;
      }
      size += line.length + 1;
    }
    run = end;
  }
  parts.push({ text: lines.slice(from).join("\n"), lines: lines.length - from, ...(parts.length > 0 ? tail : {}) });
  return parts;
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
