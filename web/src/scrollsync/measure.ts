import { CONTINUES_ATTR, LINES_ATTR, PIECE_CLASS, PLACEHOLDER_CLASS, readStandIn } from "../preview/windowing";
import { cutSourceLines, splitLines, type SourceBlock } from "./blocks";

export const LINES_PER_SLICE = 500;
export const MARKERS_PER_SLICE = 64;
export const BLOCK_INDEX_ATTR = "data-block-index";
/** One line of the body in the measuring copy. */
export const ROW_ATTR = "data-scroll-sync-row";

export interface MeasureControl {
  /** Gives the page a turn between slices of work. */
  yieldToPage(): Promise<void>;
  isCancelled(): boolean;
}

// Everything that decides where the text area wraps its lines.
const COPIED_STYLES = [
  "font",
  "font-size",
  "font-family",
  "font-weight",
  "font-style",
  "line-height",
  "letter-spacing",
  "word-spacing",
  "word-break",
  "overflow-wrap",
  "word-wrap",
  "tab-size",
  "padding-top",
  "padding-right",
  "padding-bottom",
  "padding-left",
  "border-top-width",
  "border-right-width",
  "border-bottom-width",
  "border-left-width",
  "border-top-style",
  "border-right-style",
  "border-bottom-style",
  "border-left-style",
] as const;

const px = (value: string) => {
  const n = parseFloat(value);
  return Number.isFinite(n) ? n : 0;
};

/** How many rows of the measuring copy share one box, at most (twice that after edits). */
export const ROWS_PER_GROUP = 256;
/**
 * How many characters of text one box holds, and one slice writes, at most
 * (a box twice that after edits; a single longer line is a box and a slice
 * of its own). The engine lays out a box's text whole, so a count of rows
 * alone let a paste of long paragraphs put half a megabyte into one box and
 * lay it out in one task.
 */
export const CHARS_PER_GROUP = 16384;

/**
 * An invisible copy of the text area that wraps lines the same way, one row
 * per line of the body, kept while the split view is shown. Each
 * measurement replaces only the rows of the lines that changed, so the
 * engine lays out again only those: a long note is laid out in full once,
 * in slices, not on every rebuild.
 *
 * The rows sit in boxes of a few hundred rows or a few pages of text each:
 * a box whose rows are unchanged is not laid out again, so an edit of one
 * line of a note of a hundred thousand lays out a few hundred rows and
 * boxes, not every row, and a paste lays out what it brings, a box a task.
 * A row is a run of text ended by its line break, not a box of its own, as
 * the text area's lines are: the engine keeps a line layout for every box,
 * and a box per line of a note of a hundred thousand lines cost the page
 * over a hundred megabytes more than runs of text.
 */
export class SourceMirror {
  private readonly copy: HTMLDivElement;
  private rows: HTMLElement[] = [];
  private lines: string[] = [];
  private styleKey = "";

  constructor(private readonly textArea: HTMLTextAreaElement) {
    this.copy = textArea.ownerDocument.createElement("div");
    this.copy.setAttribute("aria-hidden", "true");
  }

  /**
   * The top of every source block inside the text area's scrolled content,
   * in pixels. Answers null when cancelled; the copy then holds the lines
   * written so far and the next measurement goes on from there.
   *
   * `blocks` may be given as a cut of the body's lines, made only once the
   * copy is written: a long body is then cut once per finished write, not
   * once for every pass that a newer change cancels.
   */
  async measure(
    text: string,
    control: MeasureControl,
    blocks?: readonly SourceBlock[] | ((lines: readonly string[]) => readonly SourceBlock[]),
  ): Promise<number[] | null> {
    const lines = splitLines(text);
    const given = typeof blocks === "function" ? null : (blocks ?? cutSourceLines(lines));
    if (given?.length === 0) return [];
    this.follow();
    if (!this.copy.isConnected) this.textArea.ownerDocument.body.append(this.copy);
    if (!(await this.write(lines, control))) return null;
    const cut = given ?? (blocks as (lines: readonly string[]) => readonly SourceBlock[])(lines);

    // A run of text starts below its line's top by the line's leading, the
    // same on every line: the first line's run gives the text's top.
    const first = this.rows[0].offsetTop;
    const offsets: number[] = [];
    for (let i = 0; i < cut.length; i += 1) {
      offsets.push(Math.max(0, this.rows[cut[i].start].offsetTop - first));
      if ((i + 1) % MARKERS_PER_SLICE === 0) {
        await control.yieldToPage();
        if (control.isCancelled()) return null;
      }
    }
    return offsets;
  }

  dispose(): void {
    this.copy.remove();
    this.copy.replaceChildren();
    this.rows = [];
    this.lines = [];
  }

  // Takes the text area's wrapping styles; when they changed, every row
  // wraps anew, so the copy starts empty and is written again in slices.
  private follow(): void {
    const style = this.textArea.ownerDocument.defaultView!.getComputedStyle(this.textArea);
    // The text area's scroll bar narrows the lines it wraps; the copy has none.
    const scrollBar = Math.max(
      0,
      this.textArea.offsetWidth - this.textArea.clientWidth - px(style.borderLeftWidth) - px(style.borderRightWidth),
    );
    const width = style.width === "auto" || style.width === "" ? `${this.textArea.clientWidth}px` : style.width;
    const values = COPIED_STYLES.map((name) => style.getPropertyValue(name));
    const key = [...values, scrollBar, width, style.boxSizing].join("|");
    if (key !== this.styleKey) {
      this.styleKey = key;
      const copy = this.copy.style;
      COPIED_STYLES.forEach((name, i) => copy.setProperty(name, values[i]));
      if (scrollBar > 0) copy.paddingRight = `${px(style.paddingRight) + scrollBar}px`;
      Object.assign(copy, {
        position: "fixed",
        top: "-100000px",
        left: "-100000px",
        visibility: "hidden",
        width,
        height: "auto",
        margin: "0",
        boxSizing: style.boxSizing,
        whiteSpace: "pre-wrap",
        overflow: "hidden",
        pointerEvents: "none",
      } satisfies Partial<CSSStyleDeclaration>);
      this.copy.replaceChildren();
      this.rows = [];
      this.lines = [];
    }
  }

  // Keeps the rows of the unchanged lines at both ends and writes the rest.
  private async write(lines: readonly string[], control: MeasureControl): Promise<boolean> {
    const old = this.lines;
    const shorter = Math.min(old.length, lines.length);
    let head = 0;
    while (head < shorter && old[head] === lines[head]) head += 1;
    let tail = 0;
    while (tail < shorter - head && old[old.length - 1 - tail] === lines[lines.length - 1 - tail]) tail += 1;

    if (head === 0 && tail === 0) {
      this.copy.replaceChildren();
      this.rows = [];
      this.lines = [];
    } else {
      const emptied = new Set<Element>();
      for (const row of this.rows.splice(head, old.length - tail - head)) {
        if (row.parentElement) emptied.add(row.parentElement);
        row.remove();
      }
      for (const group of emptied) if (group.childElementCount === 0) group.remove();
      this.lines.splice(head, old.length - tail - head);
    }

    const doc = this.copy.ownerDocument;
    const end = lines.length - tail;
    for (let at = head; at < end; ) {
      let stop = at + 1;
      for (let chars = lines[at].length; stop < end && stop - at < LINES_PER_SLICE && chars < CHARS_PER_GROUP; stop += 1) {
        chars += lines[stop].length;
      }
      const slice = lines.slice(at, stop);
      const made = slice.map((line) => {
        const row = doc.createElement("span");
        row.setAttribute(ROW_ATTR, "");
        // An empty row would have no text to stand on; a zero-width space gives it its line.
        row.textContent = `${line === "" ? "\u200b" : line}\n`;
        return row;
      });
      this.insertRows(at, made);
      this.rows.splice(at, 0, ...made);
      this.lines.splice(at, 0, ...slice);
      at += slice.length;
      if (at < end) {
        // Laid out now, so the reads at the end do not lay out everything at once.
        void made[made.length - 1].offsetTop;
        await control.yieldToPage();
        if (control.isCancelled()) return false;
      }
    }
    return true;
  }

  // A few rows go into the box of the row next to them; more make boxes of
  // their own, the box they land inside being split there first.
  private insertRows(at: number, made: HTMLElement[]): void {
    const doc = this.copy.ownerDocument;
    const before = this.rows[at] ?? null;
    const after = at > 0 ? this.rows[at - 1] : null;
    if (made.length < ROWS_PER_GROUP && textLength(made) < CHARS_PER_GROUP && (after || before)) {
      if (after) after.after(...made);
      else before!.before(...made);
      const group = made[0].parentElement!;
      const rows = Array.from(group.children);
      if (rows.length > 2 * ROWS_PER_GROUP || textLength(rows) > 2 * CHARS_PER_GROUP) {
        const cuts: number[] = [];
        for (let cut = boxEnd(rows, 0); cut < rows.length; cut = boxEnd(rows, cut)) cuts.push(cut);
        for (const cut of cuts.reverse()) this.split(rows[cut] as HTMLElement);
      }
      return;
    }
    if (before && after && before.parentElement === after.parentElement) this.split(before);
    for (let i = 0; i < made.length; ) {
      const end = boxEnd(made, i);
      const group = doc.createElement("div");
      group.append(...made.slice(i, end));
      this.copy.insertBefore(group, before?.parentElement ?? null);
      i = end;
    }
  }

  // Moves `row` and the rows after it in its box into a new box after that one.
  private split(row: HTMLElement): void {
    const group = row.parentElement!;
    const moved: Element[] = [];
    for (let r: Element | null = row; r; r = r.nextElementSibling) moved.push(r);
    const rest = this.copy.ownerDocument.createElement("div");
    rest.append(...moved);
    group.after(rest);
  }
}

const textLength = (rows: readonly Element[]) => rows.reduce((sum, row) => sum + row.textContent!.length, 0);

// Where a box of `rows` that starts at `from` ends: after ROWS_PER_GROUP
// rows or CHARS_PER_GROUP characters, and after one row at least.
function boxEnd(rows: readonly Element[], from: number): number {
  let end = from;
  for (let chars = 0; end < rows.length && end - from < ROWS_PER_GROUP && (end === from || chars < CHARS_PER_GROUP); end += 1) {
    chars += rows[end].textContent!.length;
  }
  return end;
}

function setIndex(el: Element, index: number | null) {
  const value = index === null ? null : String(index);
  if (el.getAttribute(BLOCK_INDEX_ATTR) === value) return;
  if (value === null) el.removeAttribute(BLOCK_INDEX_ATTR);
  else el.setAttribute(BLOCK_INDEX_ATTR, value);
}

/** The first source line of each preview piece that goes on with the block of the piece before. */
export function continuedLines(contentRoot: Element | null): number[] {
  const lines: number[] = [];
  let line = 0;
  for (const child of contentRoot?.children ?? []) {
    if (child.classList.contains(PLACEHOLDER_CLASS)) {
      for (const piece of readStandIn(child)) {
        if (piece.continues) lines.push(line);
        line += piece.lines;
      }
      continue;
    }
    if (child.hasAttribute(CONTINUES_ATTR)) lines.push(line);
    const n = Number(child.getAttribute(LINES_ATTR));
    line += Number.isInteger(n) && n > 0 ? n : 0;
  }
  return lines;
}

/**
 * The top of every top-level preview block inside the container's scrolled
 * content. Numbers the blocks first, so the pairing can be seen in the page.
 *
 * A long note's preview groups its blocks by piece: each child of the root
 * is a piece whose children are its blocks, or a stand-in for a run of
 * pieces not shown, and says how many source lines it stands for. Such
 * blocks are paired piece by piece with the source blocks that start on the
 * piece's lines (`sourceStarts`, the blocks' start lines), so a piece that
 * renders more or fewer blocks than its source cuts into shifts no other
 * piece. Each piece of a stand-in gives the top of its first block, where
 * the heights of the pieces before it in the stand-in end; the others of
 * that piece stay unknown (NaN) and are interpolated.
 */
export function measurePreviewOffsets(
  container: HTMLElement,
  contentRoot: Element | null,
  sourceStarts?: readonly number[],
): number[] {
  if (!contentRoot) return [];
  const children = Array.from(contentRoot.children);
  const base = container.scrollTop - container.getBoundingClientRect().top - container.clientTop;
  const top = (el: Element) => Math.max(0, base + el.getBoundingClientRect().top);
  const grouped = sourceStarts !== undefined && children.some((c) => c.hasAttribute(LINES_ATTR));
  if (!grouped) {
    children.forEach((child, index) => setIndex(child, index));
    const offsets: number[] = new Array(children.length).fill(0);
    for (const child of children) {
      const index = Number(child.getAttribute(BLOCK_INDEX_ATTR));
      if (!Number.isInteger(index) || index < 0 || index >= offsets.length) continue;
      offsets[index] = top(child);
    }
    return offsets;
  }

  const offsets: number[] = new Array(sourceStarts.length).fill(NaN);
  let line = 0;
  let next = 0;
  // The blocks that start on the next `lines` lines: [first, next).
  const take = (lines: number) => {
    const first = next;
    line += lines;
    while (next < sourceStarts.length && sourceStarts[next] < line) next += 1;
    return first;
  };
  for (const child of children) {
    if (child.classList.contains(PLACEHOLDER_CLASS)) {
      const from = next;
      let below = top(child);
      for (const piece of readStandIn(child)) {
        const first = take(piece.lines);
        if (first < next) offsets[first] = below;
        below += piece.height;
      }
      setIndex(child, from < next ? from : null);
      continue;
    }
    const lines = Number(child.getAttribute(LINES_ATTR));
    const first = take(Number.isInteger(lines) && lines > 0 ? lines : 0);
    if (child.classList.contains(PIECE_CLASS)) {
      Array.from(child.children).forEach((block, j) => {
        const index = first + j < next ? first + j : null;
        setIndex(block, index);
        if (index !== null) offsets[index] = top(block);
      });
    }
  }
  return offsets;
}
