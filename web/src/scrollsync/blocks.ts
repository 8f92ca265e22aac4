/** A block of the body: lines [start, end), counted from 0. */
export interface SourceBlock {
  start: number;
  end: number;
}

export function splitLines(text: string): string[] {
  return text.split(/\r\n|\r|\n/);
}

const BLANK = /^\s*$/;
const LINK_DEFINITION = /^ {0,3}\[[^\]]+\]:\s*\S/;
const HEADING = /^#{1,6}\s/;
const THEMATIC_BREAK = /^(?:-{3,}|\*{3,}|_{3,})$/;
const LIST_ITEM = /^\s*(?:[-*+]|\d+[.)])\s/;
const TABLE_ROW = /^\s*\|/;

const isFence = (line: string) => line.startsWith("```") || line.startsWith("~~~");
const isMathFence = (line: string) => line.trim() === "$$";

// Lines that end a list or a paragraph without a blank line between.
function interruptsBlock(line: string): boolean {
  return HEADING.test(line) || isFence(line) || line.startsWith(">") || isMathFence(line);
}

/**
 * Cuts the body into the blocks the preview renders as its top-level
 * elements, in order. Approximate by design: the i-th block is paired with
 * the preview's i-th element, and the scroll map stays monotone either way.
 */
export function cutSourceBlocks(text: string): SourceBlock[] {
  return cutSourceLines(splitLines(text));
}

/** `cutSourceBlocks` for a body already split into lines. */
export function cutSourceLines(lines: readonly string[]): SourceBlock[] {
  const blocks: SourceBlock[] = [];
  let i = 0;
  while (i < lines.length) {
    const line = lines[i];
    const trimmed = line.trim();
    const start = i;

    if (BLANK.test(line) || LINK_DEFINITION.test(line)) {
      i += 1;
      continue;
    }

    if (isFence(trimmed)) {
      const marker = trimmed.slice(0, 3);
      i += 1;
      while (i < lines.length && !lines[i].trim().startsWith(marker)) i += 1;
      i = Math.min(i + 1, lines.length);
    } else if (trimmed === "$$") {
      i += 1;
      while (i < lines.length && lines[i].trim() !== "$$") i += 1;
      i = Math.min(i + 1, lines.length);
    } else if (HEADING.test(line) || THEMATIC_BREAK.test(trimmed)) {
      i += 1;
    } else if (line.startsWith(">")) {
      i += 1;
      while (i < lines.length && lines[i].startsWith(">")) i += 1;
    } else if (TABLE_ROW.test(line)) {
      i += 1;
      while (i < lines.length && TABLE_ROW.test(lines[i])) i += 1;
    } else if (LIST_ITEM.test(line)) {
      i += 1;
      while (i < lines.length) {
        const next = lines[i];
        if (BLANK.test(next)) {
          if (i + 1 < lines.length && LIST_ITEM.test(lines[i + 1])) {
            i += 1;
            continue;
          }
          break;
        }
        if (interruptsBlock(next)) break;
        i += 1;
      }
    } else {
      i += 1;
      while (i < lines.length) {
        const next = lines[i];
        if (BLANK.test(next) || interruptsBlock(next) || THEMATIC_BREAK.test(next.trim())) break;
        i += 1;
      }
    }
    blocks.push({ start, end: i });
  }
  return blocks;
}

/**
 * The blocks, each cut again at the lines of `starts` (ascending) that fall
 * inside it: where the preview shows a long block as several pieces, each
 * piece then has a source block of its own to pair with.
 */
export function splitBlocksAt(blocks: readonly SourceBlock[], starts: readonly number[]): SourceBlock[] {
  if (starts.length === 0) return [...blocks];
  const out: SourceBlock[] = [];
  let k = 0;
  for (const block of blocks) {
    let from = block.start;
    while (k < starts.length && starts[k] <= from) k++;
    while (k < starts.length && starts[k] < block.end) {
      out.push({ start: from, end: starts[k] });
      from = starts[k++];
    }
    out.push({ start: from, end: block.end });
  }
  return out;
}
