// The Markdown toolbar's rewrites of the body around the selection [s, e).

export type FormatAction =
  | "bold"
  | "italic"
  | "heading"
  | "hr"
  | "ul"
  | "ol"
  | "code"
  | "quote"
  | "inlineMath"
  | "blockMath";

/** Translated placeholders used when nothing is selected. */
export interface FormatSamples {
  bold: string;
  italic: string;
  heading: string;
  listItem: string;
  code: string;
  quote: string;
}

export interface Formatted {
  text: string;
  selStart: number;
  selEnd: number;
}

const INLINE_MATH_SAMPLE = "E=mc^2";
const BLOCK_MATH_SAMPLE = "x^2 + y^2 = r^2";

function wrap(text: string, s: number, e: number, mark: string, sample: string): Formatted {
  const inner = s === e ? sample : text.slice(s, e);
  const start = s + mark.length;
  return {
    text: text.slice(0, s) + mark + inner + mark + text.slice(e),
    selStart: start,
    selEnd: start + inner.length,
  };
}

// Inserts `middle` in place of the selection and selects [from, to) of it.
function replaceSelection(text: string, s: number, e: number, middle: string, from: number, to: number): Formatted {
  return { text: text.slice(0, s) + middle + text.slice(e), selStart: s + from, selEnd: s + to };
}

function lineWise(text: string, s: number, e: number, marker: (i: number) => string, sample: string): Formatted {
  const selected = text.slice(s, e);
  if (selected.includes("\n")) {
    const out = selected
      .split("\n")
      .map((line, i) => marker(i) + line)
      .join("\n");
    return replaceSelection(text, s, e, out, 0, out.length);
  }
  const first = marker(0);
  const inner = selected || sample;
  return replaceSelection(text, s, e, first + inner, first.length, first.length + inner.length);
}

function heading(text: string, s: number, e: number, sample: string): Formatted {
  const lineStart = text.lastIndexOf("\n", s - 1) + 1;
  const prefix = text.slice(lineStart, s);
  const marked = /^(#{1,5})\s/.exec(prefix);
  if (marked) {
    const level = marked[1].length;
    const next = (level === 5 ? "#" : "#".repeat(level + 1)) + " ";
    const shift = next.length - marked[0].length;
    return {
      text: text.slice(0, lineStart) + next + text.slice(lineStart + marked[0].length),
      selStart: s + shift,
      selEnd: e + shift,
    };
  }
  if (prefix !== "" && s === e) {
    return { text: text.slice(0, lineStart) + "## " + text.slice(lineStart), selStart: s + 3, selEnd: s + 3 };
  }
  const inner = s === e ? sample : text.slice(s, e);
  return replaceSelection(text, s, e, "## " + inner, 3, 3 + inner.length);
}

function rule(text: string, s: number, e: number): Formatted {
  const before = text.slice(0, s);
  const after = text.slice(e);
  const lead = before === "" || before.endsWith("\n") ? "" : "\n";
  const trail = after === "" || after.startsWith("\n") ? "" : "\n";
  const caret = s + lead.length + 3;
  return { text: before + lead + "---" + trail + after, selStart: caret, selEnd: caret };
}

/** The body after a toolbar action, with the selection to set. */
export function applyFormat(action: FormatAction, text: string, s: number, e: number, samples: FormatSamples): Formatted {
  const selected = text.slice(s, e);
  switch (action) {
    case "bold":
      return wrap(text, s, e, "**", samples.bold);
    case "italic":
      return wrap(text, s, e, "*", samples.italic);
    case "heading":
      return heading(text, s, e, samples.heading);
    case "hr":
      return rule(text, s, e);
    case "ul":
      return lineWise(text, s, e, () => "- ", samples.listItem);
    case "ol":
      return lineWise(text, s, e, (i) => `${i + 1}. `, samples.listItem);
    case "quote":
      return lineWise(text, s, e, () => "> ", samples.quote);
    case "code":
      if (selected.includes("\n")) {
        const out = "```\n" + selected + "\n```";
        return replaceSelection(text, s, e, out, 4, 4 + selected.length);
      }
      return wrap(text, s, e, "`", samples.code);
    case "inlineMath":
      return wrap(text, s, e, "$", INLINE_MATH_SAMPLE);
    case "blockMath": {
      const formula = selected || BLOCK_MATH_SAMPLE;
      return replaceSelection(text, s, e, "\n$$\n" + formula + "\n$$\n", 4, 4 + formula.length);
    }
  }
}

/**
 * The smallest replacement that turns `before` into `after`: the common
 * start and end are left alone, so a large body is not rewritten whole.
 */
export function changedSpan(before: string, after: string): { start: number; end: number; text: string } {
  const max = Math.min(before.length, after.length);
  let start = 0;
  while (start < max && before.charCodeAt(start) === after.charCodeAt(start)) start++;
  let tail = 0;
  while (
    tail < max - start &&
    before.charCodeAt(before.length - 1 - tail) === after.charCodeAt(after.length - 1 - tail)
  )
    tail++;
  // Never cut a surrogate pair in two.
  const high = (c: number) => c >= 0xd800 && c <= 0xdbff;
  if (start > 0 && high(before.charCodeAt(start - 1))) start--;
  if (tail > 0 && high(before.charCodeAt(before.length - tail - 1))) tail--;
  return { start, end: before.length - tail, text: after.slice(start, after.length - tail) };
}

/**
 * Where an offset into the text before a change (`length` long) lands in the
 * text after it. The end stays at the end: text added there comes before it.
 */
export function offsetAfterChange(span: { start: number; end: number; text: string }, at: number, length: number): number {
  if (at >= length) return length + span.text.length - (span.end - span.start);
  if (at <= span.start) return at;
  if (at >= span.end) return at + span.text.length - (span.end - span.start);
  return span.start + span.text.length;
}

/** Where a selection from `start` to `end` in `before` lands once the text is `after`. */
export function selectionAfterChange(before: string, after: string, start: number, end: number): [number, number] {
  const span = changedSpan(before, after);
  return [offsetAfterChange(span, start, before.length), offsetAfterChange(span, end, before.length)];
}
