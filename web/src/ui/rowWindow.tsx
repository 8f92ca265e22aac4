import { useVirtualizer } from "@tanstack/react-virtual";
import { useMemo, useRef, type ReactNode, type RefObject } from "react";

export interface RowWindowOptions {
  count: number;
  scroller: RefObject<HTMLElement | null>;
  /** Stable per item across reloads, so measured heights follow their row. */
  keyOf: (index: number) => string;
  /** The same for the same key. */
  estimate: (index: number) => number;
}

export interface RowWindow {
  /** The items in or near the visible part, to be drawn: start..end (end excluded). */
  start: number;
  end: number;
  /** Height of the items from..to (to excluded) that stand in for undrawn rows. */
  span: (from: number, to: number) => number;
  /** Ref for every drawn item element, which carries data-index. */
  measure: (el: HTMLElement | null) => void;
}

// Rows more than this far outside the visible part are not in the page; a
// long list then costs what a screenful costs.
const OVERSCAN = 8;

/**
 * Windowing for lists drawn in normal flow: the caller draws what `drawn`
 * accepts and fills the rest with spacers of `span`'s height, so lists keep
 * their own structure (groups, headers) while holding only nearby rows.
 */
export function useRowWindow({ count, scroller, keyOf, estimate }: RowWindowOptions): RowWindow {
  const rows = useSameRows(count, keyOf, estimate);
  const v = useVirtualizer({
    count,
    getScrollElement: () => scroller.current,
    getItemKey: rows.keyOf,
    estimateSize: rows.estimate,
    overscan: OVERSCAN,
  });
  const items = v.getVirtualItems();
  const first = items.length ? items[0].index : 0;
  const last = items.length ? items[items.length - 1].index : -1;
  const cache = v.measurementsCache;
  return {
    start: first,
    end: last + 1,
    span: (from, to) => (to > from && cache[from] && cache[to - 1] ? cache[to - 1].end - cache[from].start : 0),
    measure: v.measureElement,
  };
}

/**
 * The virtualizer lays out every item again whenever it is handed other
 * functions, thousands of them for a long list. A reload that leaves every
 * key where it was (a saved note's new summary, the same list read again)
 * keeps the functions it had, so it costs a pass over the keys.
 */
function useSameRows(count: number, keyOf: (index: number) => string, estimate: (index: number) => number) {
  const held = useRef<{ keys: string[]; keyOf: (i: number) => string; estimate: (i: number) => number } | null>(null);
  return useMemo(() => {
    const last = held.current;
    if (last && last.keys.length === count) {
      let same = true;
      for (let i = 0; same && i < count; i++) same = keyOf(i) === last.keys[i];
      if (same) return last;
    }
    const keys = new Array<string>(count);
    for (let i = 0; i < count; i++) keys[i] = keyOf(i);
    held.current = { keys, keyOf: (i: number) => keys[i], estimate };
    return held.current;
  }, [count, keyOf, estimate]);
}

/** Items from..to split into the undrawn part before, the drawn part, and the undrawn part after. */
function splitRange(w: RowWindow, from: number, to: number) {
  const a = Math.min(to, Math.max(from, w.start));
  const b = Math.max(a, Math.min(to, w.end));
  return { before: w.span(from, a), drawnFrom: a, drawnTo: b, after: w.span(b, to) };
}

/** Draws the items from..to that the window holds; undrawn runs become one spacer each side. */
export function windowed(w: RowWindow, from: number, to: number, draw: (index: number) => ReactNode) {
  const { before, drawnFrom, drawnTo, after } = splitRange(w, from, to);
  const out: ReactNode[] = [];
  if (before > 0) out.push(<div key="before" aria-hidden style={{ height: before }} />);
  for (let i = drawnFrom; i < drawnTo; i++) out.push(draw(i));
  if (after > 0) out.push(<div key="after" aria-hidden style={{ height: after }} />);
  return out;
}

