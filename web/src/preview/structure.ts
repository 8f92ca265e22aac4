// Follows the block structure of a note line by line, the way the Markdown
// parser of the preview builds it: block quotes and list items with their
// continuation and lazy lines, and the blocks that run on over blank lines
// (fences, formulas, HTML blocks). The cutter asks it where a piece may end
// without changing what any line means; it never parses inline text, and
// where the parser's own rules would need more than a line of context it
// answers "not here" rather than guess.

/** A list that is a block of the note's top level. */
export interface TopList {
  ordered: boolean;
  /** The number of its first item (1 for a bullet list). */
  start: number;
  /** The lines (counted from the first line fed) where its items start. */
  items: number[];
  /** Per item: whether its first line holds nothing after the marker. */
  empty: boolean[];
  /** Per item: whether raw HTML left nothing open before its first line. */
  quiet: boolean[];
  /** A blank line lies somewhere inside it, so it may render loose. */
  blank: boolean;
  /**
   * Per item: whether a blank line of the list lies right before it. Items
   * apart like that make the whole list loose, whatever else it holds.
   */
  spaced: boolean[];
}

interface ListBox {
  kind: "list";
  ordered: boolean;
  /** The bullet, or the delimiter after an ordered item's number. */
  marker: string;
  /** How far the current item's content is indented from where the item starts. */
  size: number;
  initialBlank: boolean;
  furtherBlank: boolean;
  top: TopList | null;
}

type Box = ListBox | { kind: "quote" };

type Leaf =
  | { kind: "paragraph"; last: string; definitions: string[] | null }
  | { kind: "table" }
  | { kind: "indented" }
  | { kind: "fence"; char: string; length: number }
  | { kind: "math"; length: number }
  | { kind: "html"; end: RegExp | null };

const VOID = new Set(["area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"]);
// Names that start an HTML block of the kind a blank line ends.
const BLOCK_NAMES = new Set(
  (
    "address article aside base basefont blockquote body caption center col colgroup dd details dialog dir div dl dt " +
    "fieldset figcaption figure footer form frame frameset h1 h2 h3 h4 h5 h6 head header hr html iframe legend li link " +
    "main menu menuitem nav noframes ol optgroup option p param search section summary table tbody td tfoot th thead " +
    "title tr track ul"
  ).split(" "),
);
const RAW_NAME = /^<(script|pre|style|textarea)(?:[\s>]|$)/i;
const BLOCK_TAG = /^<\/?([A-Za-z][A-Za-z0-9-]*)(?:\s|\/?>|$)/;
// A whole open or closing tag, alone on its line.
const LONE_TAG =
  /^(?:<[A-Za-z][A-Za-z0-9-]*(?:\s+[A-Za-z_:][\w.:-]*(?:\s*=\s*(?:[^\s"'=<>`]+|'[^']*'|"[^"]*"))?)*\s*\/?>|<\/[A-Za-z][A-Za-z0-9-]*\s*>)\s*$/;
const THEMATIC = /^([-*_])(?:[ \t]*\1){2,}[ \t]*$/;
const ATX = /^#{1,6}(?:[ \t]|$)/;
const SETEXT = /^(?:=+|-+)[ \t]*$/;
const FENCE_OPEN = /^(`{3,}|~{3,})(.*)$/;
const MATH_OPEN = /^(\${2,})([^$]*)$/;
const DELIMITER_ROW = /^\|?[ \t]*:?-+:?[ \t]*(?:\|[ \t]*:?-+:?[ \t]*)*\|?[ \t]*$/;
// The first line of what may be a link reference definition: a label closed
// by "]:" on it, or one that goes on to the next line.
const DEFINITION_START = /^\[(?:(?:[^\]\\]|\\.)*\]:|[^\]]*$)/;

const isBlank = (s: string, from: number) => {
  for (let i = from; i < s.length; i++) if (s[i] !== " ") return false;
  return true;
};

function spaces(s: string, from: number): number {
  let i = from;
  while (s[i] === " ") i++;
  return i - from;
}

// Tabs stop every four columns, in the parser's block structure as here.
function expandTabs(line: string): string {
  if (!line.includes("\t")) return line;
  let out = "";
  for (const ch of line) out += ch === "\t" ? " ".repeat(4 - (out.length % 4)) : ch;
  return out;
}

function htmlBlockEnd(t: string, interrupting: boolean): RegExp | null | undefined {
  if (t[0] !== "<") return undefined;
  const raw = RAW_NAME.exec(t);
  if (raw) return /<\/(?:script|pre|style|textarea)>/i;
  if (t.startsWith("<!--")) return /-->/;
  if (t.startsWith("<?")) return /\?>/;
  if (t.startsWith("<![CDATA[")) return /\]\]>/;
  if (/^<![A-Za-z]/.test(t)) return />/;
  const block = BLOCK_TAG.exec(t);
  if (block && BLOCK_NAMES.has(block[1].toLowerCase())) return null;
  if (!interrupting && LONE_TAG.test(t)) return null;
  return undefined;
}

function cells(row: string): number {
  let t = row.trim();
  if (t.startsWith("|")) t = t.slice(1);
  if (t.endsWith("|") && !t.endsWith("\\|")) t = t.slice(0, -1);
  return t.split(/(?<!\\)\|/).length;
}

// Skips spaces and tabs, and at most one line break among them.
function skipSpace(t: string, at: number): number {
  let p = at;
  let breaks = 0;
  while (p < t.length && (t[p] === " " || t[p] === "\t" || (t[p] === "\n" && breaks++ === 0))) p++;
  return p;
}

// Where the line of `at` ends (after its line break) when only spaces are
// left on it, else -1.
function restIsBlank(t: string, at: number): number {
  let p = at;
  while (t[p] === " " || t[p] === "\t") p++;
  if (p === t.length) return p;
  return t[p] === "\n" ? p + 1 : -1;
}

// The end of the link reference definition at `at` of a paragraph's text, or -1.
function definitionEnd(t: string, at: number): number {
  let p = at;
  while (t[p] === " " && p - at < 3) p++;
  if (t[p++] !== "[") return -1;
  let label = false;
  for (let length = 0; t[p] !== "]"; p++, length++) {
    if (p >= t.length || t[p] === "[" || length > 999) return -1;
    if (t[p] === "\\" && p + 1 < t.length) p++;
    if (!/\s/.test(t[p])) label = true;
  }
  if (!label || t[p + 1] !== ":") return -1;
  p = skipSpace(t, p + 2);
  const from = p;
  if (t[p] === "<") {
    for (p++; t[p] !== ">"; p++) {
      if (p >= t.length || t[p] === "\n" || t[p] === "<") return -1;
      if (t[p] === "\\") p++;
    }
    p++;
  } else {
    let depth = 0;
    for (; p < t.length && t[p] > " "; p++) {
      if (t[p] === "\\") p++;
      else if (t[p] === "(") depth++;
      else if (t[p] === ")" && --depth < 0) break;
    }
    if (p === from || depth > 0) return -1;
  }
  const bare = restIsBlank(t, p);
  const q = skipSpace(t, p);
  const open = t[q];
  if (q > p && (open === '"' || open === "'" || open === "(")) {
    const close = open === "(" ? ")" : open;
    let r = q + 1;
    for (; r < t.length && t[r] !== close; r++) {
      if (t[r] === "\\") r++;
      else if (open === "(" && t[r] === "(") break;
    }
    if (t[r] === close) {
      const end = restIsBlank(t, r + 1);
      if (end >= 0) return end;
    }
  }
  return bare;
}

/** The link reference definitions a paragraph's text starts with, as written. */
export function leadingDefinitions(text: string): string {
  let end = 0;
  for (let next = definitionEnd(text, 0); next > end; next = definitionEnd(text, end)) end = next;
  return text.slice(0, end).replace(/\n$/, "");
}

interface ListStart {
  ordered: boolean;
  marker: string;
  number: number;
  /** Where the item's content starts in the line. */
  content: number;
  size: number;
  blank: boolean;
}

// A list item's marker at `at` (after `indent` spaces of the box it lies in).
function listStart(s: string, at: number, indent: number, list: ListBox | null, interrupt: boolean): ListStart | null {
  const ch = s[at];
  let pos = at;
  let ordered: boolean;
  let marker: string;
  let number = 1;
  if (ch === "-" || ch === "*" || ch === "+") {
    if (list && (list.ordered || list.marker !== ch)) return null;
    if (ch !== "+" && THEMATIC.test(s.slice(at))) return null;
    ordered = false;
    marker = ch;
    pos++;
  } else if (ch >= "0" && ch <= "9") {
    if (list && !list.ordered) return null;
    if (interrupt && ch !== "1") return null;
    while (pos - at < 9 && s[pos] >= "0" && s[pos] <= "9") pos++;
    const delimiter = s[pos];
    if (interrupt && pos - at > 1) return null;
    if (list ? delimiter !== list.marker : delimiter !== "." && delimiter !== ")") return null;
    ordered = true;
    marker = delimiter;
    number = Number(s.slice(at, pos));
    pos++;
  } else {
    return null;
  }
  const width = pos - at;
  if (isBlank(s, pos)) {
    if (interrupt) return null;
    return { ordered, marker, number, content: s.length, size: indent + width + 1, blank: true };
  }
  const gap = spaces(s, pos);
  if (gap === 0) return null;
  if (gap >= 5) return { ordered, marker, number, content: pos + 1, size: indent + width + 1, blank: false };
  return { ordered, marker, number, content: pos + gap, size: indent + width + gap, blank: false };
}

// What raw HTML leaves open: elements by name, and a comment.
class OpenTags {
  private open = new Map<string, number>();
  private count = 0;
  private comment = false;

  get quiet(): boolean {
    return this.count === 0 && !this.comment;
  }

  /** Counts the tags of a line of text; `inline` when code spans there show tags as text. */
  scan(text: string, inline = true) {
    const t = inline && text.includes("`") ? text.replace(/(?<!`)(`+)(?!`).*?(?<!`)\1(?!`)/g, "") : text;
    for (let at = t.indexOf("<"); at >= 0 || this.comment; at = t.indexOf("<", at + 1)) {
      if (this.comment) {
        const end = t.indexOf("-->", Math.max(at, 0));
        if (end < 0) return;
        this.comment = false;
        at = end;
        continue;
      }
      if (t.startsWith("<!--", at)) {
        this.comment = true;
        continue;
      }
      const tag = /^<(\/?)([A-Za-z][A-Za-z0-9-]*)/.exec(t.slice(at, at + 64));
      if (!tag) continue;
      const name = tag[2].toLowerCase();
      if (VOID.has(name)) continue;
      const close = t.indexOf(">", at);
      if (tag[1] === "" && close > 0 && t[close - 1] === "/") continue;
      const n = this.open.get(name) ?? 0;
      if (tag[1] === "") {
        this.open.set(name, n + 1);
        this.count++;
      } else if (n > 0) {
        this.open.set(name, n - 1);
        this.count--;
      }
    }
  }
}

/** The block structure of the lines fed so far. */
export class Structure {
  private boxes: Box[] = [];
  private leaf: Leaf | null = null;
  private tags: OpenTags | null;
  /** The line last fed, counted from 0. */
  line = -1;
  private pendingBlank: TopList | null = null;
  // The top list when the line before was a blank line of its own, not one
  // inside a fence, a formula or an HTML block of one of its items.
  private pendingGap: TopList | null = null;
  /** The top-level lists seen, in order. */
  readonly lists: TopList[] = [];
  /** The text of each paragraph that may hold link reference definitions, without the marks of the blocks around it. */
  readonly definitions: string[] = [];
  /** How many such paragraphs have started. */
  candidates = 0;

  constructor(rawHtml: boolean) {
    this.tags = rawHtml ? new OpenTags() : null;
  }

  /**
   * Whether, after the lines fed, nothing runs on into the next line but
   * lists: a line that starts no list item and is not indented then starts
   * a block of the top level, as it would at the start of a text.
   */
  get quiet(): boolean {
    const leaf = this.leaf;
    const runsOn = leaf !== null && (leaf.kind === "fence" || leaf.kind === "math" || (leaf.kind === "html" && leaf.end !== null));
    return !runsOn && this.boxes.every((b) => b.kind === "list") && this.htmlQuiet;
  }

  /** Whether nothing at all is open after the lines fed: the next line starts as at the start of a text. */
  get closed(): boolean {
    return this.boxes.length === 0 && this.leaf === null && this.htmlQuiet;
  }

  /** Whether raw HTML (when it is rendered) leaves no element open. */
  get htmlQuiet(): boolean {
    return this.tags?.quiet ?? true;
  }

  /** Ends the text: the last paragraph's definitions are counted too. */
  end(): void {
    this.closeLeaf();
  }

  feed(text: string): void {
    this.line++;
    const quiet = this.htmlQuiet;
    const s = expandTabs(text);
    const boxes = this.boxes;
    let col = 0;
    let continued = 0;
    let sibling = false;
    while (continued < boxes.length) {
      const box = boxes[continued];
      if (box.kind === "quote") {
        const n = spaces(s, col);
        if (n > 3 || s[col + n] !== ">") break;
        col += n + 1;
        if (s[col] === " ") col++;
        continued++;
        continue;
      }
      if (isBlank(s, col)) {
        box.furtherBlank ||= box.initialBlank;
        continued++;
        continue;
      }
      const further = box.furtherBlank;
      box.furtherBlank = box.initialBlank = false;
      if (!further && spaces(s, col) >= box.size) {
        col += box.size;
        continued++;
        continue;
      }
      const n = spaces(s, col);
      const item = n <= 3 ? listStart(s, col + n, n, box, false) : null;
      if (!item) break;
      this.closeLeaf();
      boxes.length = continued + 1;
      box.size = item.size;
      box.initialBlank = item.blank;
      if (box.top) {
        // A gap after an item that holds nothing is left to the parser's own rules.
        box.top.spaced.push(this.pendingGap === box.top && !box.top.empty[box.top.empty.length - 1]);
        box.top.items.push(this.line);
        box.top.empty.push(item.blank);
        box.top.quiet.push(quiet);
      }
      col = item.content;
      continued++;
      sibling = true;
      break;
    }

    const leaf = this.leaf;
    let interrupt = false;
    if (continued === boxes.length && !sibling && leaf) {
      if (leaf.kind === "fence" || leaf.kind === "math" || leaf.kind === "html") {
        this.continueConcrete(leaf, s, col);
        this.afterLine(s, false);
        return;
      }
      interrupt = leaf.kind === "paragraph" || leaf.kind === "indented";
    }

    let opened = false;
    for (;;) {
      const n = spaces(s, col);
      if (n > 3) break;
      if (s[col + n] === ">") {
        this.openBox(continued, { kind: "quote" });
        continued = boxes.length;
        col += n + 1;
        if (s[col] === " ") col++;
        opened = true;
        continue;
      }
      const item = listStart(s, col + n, n, null, interrupt);
      if (!item) break;
      const top: TopList | null =
        continued === 0
          ? {
              ordered: item.ordered,
              start: item.number,
              items: [this.line],
              empty: [item.blank],
              quiet: [quiet],
              blank: false,
              spaced: [false],
            }
          : null;
      this.openBox(continued, {
        kind: "list",
        ordered: item.ordered,
        marker: item.marker,
        size: item.size,
        initialBlank: item.blank,
        furtherBlank: false,
        top,
      });
      if (top) this.lists.push(top);
      continued = boxes.length;
      col = item.content;
      opened = true;
    }

    if (!opened && continued < boxes.length) {
      // Not every box goes on: the line is a lazy one of the paragraph, or
      // ends the boxes it is not in.
      if (leaf?.kind === "paragraph" && !isBlank(s, col) && !this.interruptsLazily(s, col)) {
        this.paragraphLine(leaf, s, col);
        this.afterLine(s);
        return;
      }
      this.closeLeaf();
      boxes.length = continued;
    }
    this.flow(s, col, opened || sibling ? null : this.leaf);
    this.afterLine(s);
  }

  // A list is loose when a blank line lies between its items or their
  // blocks; a line that only opens an empty item is none.
  private afterLine(s: string, gap = true) {
    const blank = isBlank(s, 0);
    const top = this.boxes[0]?.kind === "list" ? this.boxes[0].top : null;
    if (this.pendingBlank && !blank && top === this.pendingBlank) top.blank = true;
    this.pendingBlank = blank ? top : null;
    this.pendingGap = blank && gap ? top : null;
  }

  private openBox(at: number, box: Box) {
    this.closeLeaf();
    this.boxes.length = at;
    this.boxes.push(box);
  }

  private closeLeaf() {
    const leaf = this.leaf;
    if (leaf?.kind === "paragraph" && leaf.definitions) {
      const found = leadingDefinitions(leaf.definitions.join("\n"));
      if (found !== "") this.definitions.push(found);
    }
    this.leaf = null;
  }

  private continueConcrete(leaf: Leaf & { kind: "fence" | "math" | "html" }, s: string, col: number) {
    const rest = s.slice(col);
    if (leaf.kind === "html") {
      if (leaf.end === null ? isBlank(rest, 0) : leaf.end.test(rest)) this.leaf = null;
      this.tags?.scan(rest, false);
      return;
    }
    const n = spaces(rest, 0);
    if (n > 3) return;
    const t = rest.slice(n).trimEnd();
    const char = leaf.kind === "fence" ? leaf.char : "$";
    let run = 0;
    while (t[run] === char) run++;
    if (run >= leaf.length && run === t.length) this.leaf = null;
  }

  // Whether a line that the boxes above do not take starts a block of its
  // own instead of going on with the paragraph.
  private interruptsLazily(s: string, col: number): boolean {
    const n = spaces(s, col);
    if (n > 3) return false;
    const t = s.slice(col + n);
    if (ATX.test(t) || THEMATIC.test(t) || FENCE_OPEN.test(t) || MATH_OPEN.test(t)) return true;
    const html = htmlBlockEnd(t, true);
    return html !== undefined;
  }

  private paragraphLine(leaf: Leaf & { kind: "paragraph" }, s: string, col: number) {
    const rest = s.slice(col);
    leaf.last = rest;
    leaf.definitions?.push(rest);
    this.tags?.scan(rest);
  }

  // The line's content once the boxes are matched: `open` is the leaf it
  // may go on with.
  private flow(s: string, col: number, open: Leaf | null) {
    const rest = s.slice(col);
    if (isBlank(rest, 0)) {
      if (open?.kind !== "indented") this.closeLeaf();
      return;
    }
    const n = spaces(rest, 0);
    if (n >= 4) {
      if (open?.kind === "paragraph") this.paragraphLine(open, s, col);
      else if (open?.kind !== "indented") {
        this.closeLeaf();
        this.leaf = { kind: "indented" };
      }
      return;
    }
    const t = rest.slice(n);
    const paragraph = open?.kind === "paragraph" ? open : null;
    if (paragraph && SETEXT.test(t)) {
      this.closeLeaf();
      return;
    }
    if (THEMATIC.test(t) || ATX.test(t)) {
      this.closeLeaf();
      this.tags?.scan(t);
      return;
    }
    const fence = FENCE_OPEN.exec(t);
    if (fence && !(fence[1][0] === "`" && fence[2].includes("`"))) {
      this.closeLeaf();
      this.leaf = { kind: "fence", char: fence[1][0], length: fence[1].length };
      return;
    }
    const math = MATH_OPEN.exec(t);
    if (math) {
      this.closeLeaf();
      this.leaf = { kind: "math", length: math[1].length };
      return;
    }
    const html = htmlBlockEnd(t, paragraph !== null);
    if (html !== undefined) {
      this.closeLeaf();
      this.tags?.scan(t, false);
      this.leaf = html === null || !html.test(t.slice(1)) ? { kind: "html", end: html } : null;
      return;
    }
    if (paragraph) {
      const piped = t.includes("|") || paragraph.last.includes("|");
      if (piped && DELIMITER_ROW.test(t) && cells(t) === cells(paragraph.last)) {
        // The paragraph's last line was a table's head.
        this.closeLeaf();
        this.leaf = { kind: "table" };
        return;
      }
      this.paragraphLine(paragraph, s, col);
      return;
    }
    if (open?.kind === "table") {
      this.tags?.scan(t);
      return;
    }
    this.closeLeaf();
    const candidate = DEFINITION_START.test(t);
    if (candidate) this.candidates++;
    this.leaf = { kind: "paragraph", last: t, definitions: candidate ? [] : null };
    this.paragraphLine(this.leaf, s, col + n);
  }
}
