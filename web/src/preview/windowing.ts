// A long note's preview keeps only the pieces around the visible part in the
// page; every other piece stands as an empty block of its height (measured
// when it was last shown, estimated before that). Rendering and laying out a
// whole long note costs tens of seconds and gigabytes, a few screens of it
// well under a second.

/** Item classes in the preview's root; the split view's scroll sync reads them too. */
export const PIECE_CLASS = "markdown-piece";
export const PLACEHOLDER_CLASS = "markdown-piece-placeholder";
/** On an item whose first list goes on with the last list of the item before. */
export const CONTINUES_ATTR = "data-continues";
/** On an item whose last list the next item goes on with. */
export const CUT_ATTR = "data-cut";
/** How many lines of the source an item stands for. */
export const LINES_ATTR = "data-lines";
/**
 * On a stand-in, per piece it stands for: its lines, marked "+" where the
 * piece goes on with the list of the piece before, and its height.
 */
export const RUN_LINES_ATTR = "data-piece-lines";
export const RUN_HEIGHTS_ATTR = "data-piece-heights";

export interface Range {
  /** First item shown. */
  from: number;
  /** One past the last item shown. */
  to: number;
}

/** Where the items are, in one coordinate system (the viewport's, in pixels). */
export interface Geometry {
  count: number;
  /** The top of item i; never decreasing with i. */
  top(i: number): number;
  /** The end of the last item. */
  end(): number;
}

const bottom = (g: Geometry, i: number) => (i + 1 < g.count ? g.top(i + 1) : g.end());

/** The first item that reaches below `y`; `count` when none does. */
export function firstReaching(g: Geometry, y: number): number {
  let lo = 0;
  let hi = g.count;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (bottom(g, mid) > y) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

/** The first item that starts at or below `y`; `count` when none does. */
export function firstStartingAt(g: Geometry, y: number): number {
  let lo = 0;
  let hi = g.count;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (g.top(mid) >= y) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

/** The items that meet the band [top, bottom), at least one. */
export function itemsIn(g: Geometry, top: number, bottomY: number): Range {
  const last = Math.max(0, g.count - 1);
  const from = Math.min(firstReaching(g, top), last);
  const to = Math.max(from + 1, Math.min(firstStartingAt(g, bottomY), g.count));
  return { from, to };
}

/**
 * The item to keep in place on the screen while others change height: the
 * first that starts within the view (one above it may turn out taller or
 * shorter than its stand-in), else the one that spans the view.
 */
export function anchorItem(g: Geometry, top: number, bottomY: number): number {
  const starting = firstStartingAt(g, top);
  if (starting < g.count && g.top(starting) < bottomY) return starting;
  return itemsIn(g, top, bottomY).from;
}

/**
 * The range to show for a view of [top, bottom), or null to keep `current`:
 * it is kept while it covers a screen above and below the view and reaches
 * no further than four; a new one covers two.
 */
export function planRange(current: Range, g: Geometry, top: number, bottomY: number): Range | null {
  if (g.count === 0) return null;
  const screen = Math.max(bottomY - top, 100);
  const needed = itemsIn(g, top - screen, bottomY + screen);
  const allowed = itemsIn(g, top - 4 * screen, bottomY + 4 * screen);
  const covers = current.from <= needed.from && current.to >= needed.to;
  const bounded = current.from >= allowed.from && current.to <= allowed.to;
  if (covers && bounded) return null;
  return itemsIn(g, top - 2 * screen, bottomY + 2 * screen);
}

/** The first items whose estimated heights fill `height`: what opening a note shows. */
export function initialRange(heights: readonly number[], height: number): Range {
  let sum = 0;
  let to = 0;
  while (to < heights.length && sum < height) sum += heights[to++];
  return { from: 0, to: Math.max(to, Math.min(1, heights.length)) };
}

/**
 * Pixels per source line, learnt from the pieces measured so far; `fallback`
 * before any were. Used for the pieces never shown.
 */
export function pixelsPerLine(measured: Iterable<[height: number, lines: number]>, fallback: number): number {
  let height = 0;
  let lines = 0;
  for (const [h, n] of measured) {
    height += h;
    lines += n;
  }
  return lines > 0 && height > 0 ? height / lines : fallback;
}

/**
 * A root item: a shown piece, or the stand-in of a run of pieces not shown,
 * [from, to). One element per run rather than per piece: a long note is
 * thousands of pieces, and the engine lays out every element in the page.
 */
export type Item = { piece: number } | { from: number; to: number };

/** The items for `count` pieces, in order: each shown piece, and each run of the others. */
export function itemsOf(count: number, shown: (piece: number) => boolean): Item[] {
  const items: Item[] = [];
  for (let i = 0; i < count; ) {
    if (shown(i)) {
      items.push({ piece: i++ });
      continue;
    }
    const from = i;
    while (i < count && !shown(i)) i++;
    items.push({ from, to: i });
  }
  return items;
}

/** What a stand-in says of one piece it stands for. */
export interface StoodIn {
  lines: number;
  height: number;
  /** Goes on with the list the piece before ends with. */
  continues: boolean;
}

/** The attributes of a stand-in for these pieces; its height is the sum of theirs. */
export function standInAttrs(pieces: readonly StoodIn[]): Record<string, string> {
  let lines = 0;
  const each: string[] = [];
  for (const p of pieces) {
    lines += p.lines;
    each.push(p.continues ? `+${p.lines}` : `${p.lines}`);
  }
  return {
    [LINES_ATTR]: String(lines),
    [RUN_LINES_ATTR]: each.join(" "),
    [RUN_HEIGHTS_ATTR]: pieces.map((p) => p.height).join(" "),
  };
}

/** The pieces a stand-in stands for, as `standInAttrs` wrote them. */
export function readStandIn(el: Element): StoodIn[] {
  const heights = (el.getAttribute(RUN_HEIGHTS_ATTR) ?? "").split(" ");
  return (el.getAttribute(RUN_LINES_ATTR) ?? "").split(" ").map((text, j) => {
    const lines = Number(text);
    const height = Number(heights[j]);
    return {
      lines: Number.isInteger(lines) && lines > 0 ? lines : 0,
      height: Number.isFinite(height) && height > 0 ? height : 0,
      continues: text.startsWith("+"),
    };
  });
}
