import { useCallback, useLayoutEffect, useRef, useState } from "react";

export interface Point {
  x: number;
  y: number;
}
export interface Size {
  width: number;
  height: number;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(Math.max(v, lo), hi);

/**
 * Where a popup of `size` goes when asked for at `point`: it opens to the left
 * of / above the point when it would cross the right / bottom margin, and it
 * always stays `margin` px inside the viewport.
 */
export function placePopup(point: Point, size: Size, viewport: Size, margin = 4): Point {
  const width = clamp(size.width, 0, Math.max(0, viewport.width - 2 * margin));
  const height = clamp(size.height, 0, Math.max(0, viewport.height - 2 * margin));
  const maxX = Math.max(margin, viewport.width - width - margin);
  const maxY = Math.max(margin, viewport.height - height - margin);
  const x = point.x + width > viewport.width - margin ? point.x - width : point.x;
  const y = point.y + height > viewport.height - margin ? point.y - height : point.y;
  return { x: clamp(x, margin, maxX), y: clamp(y, margin, maxY) };
}

/**
 * Places a popup element live: returns a ref for the element and the position
 * to draw it at (the raw point until it has been measured, null without a
 * point). It measures again on window resizes and when the element's size
 * changes; `key` (the menu kind, the page) forces a new measurement.
 */
export function usePlacedPopup<E extends HTMLElement = HTMLDivElement>(
  point: Point | null,
  key?: unknown,
): [(el: E | null) => void, Point | null] {
  const [element, setElement] = useState<E | null>(null);
  const [placed, setPlaced] = useState<Point | null>(null);
  const pointRef = useRef(point);
  pointRef.current = point;

  const measure = useCallback(() => {
    const p = pointRef.current;
    if (!element || !p) return;
    const rect = element.getBoundingClientRect();
    const next = placePopup(p, { width: rect.width, height: rect.height }, {
      width: window.innerWidth,
      height: window.innerHeight,
    });
    setPlaced((old) => (old && old.x === next.x && old.y === next.y ? old : next));
  }, [element]);

  useLayoutEffect(() => {
    if (!point) {
      setPlaced(null);
      return;
    }
    measure();
  }, [point?.x, point?.y, key, measure]); // eslint-disable-line react-hooks/exhaustive-deps

  useLayoutEffect(() => {
    if (!element) return;
    window.addEventListener("resize", measure);
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(measure) : null;
    observer?.observe(element);
    return () => {
      window.removeEventListener("resize", measure);
      observer?.disconnect();
    };
  }, [element, measure]);

  const ref = useCallback((el: E | null) => setElement(el), []);
  return [ref, point ? (placed ?? point) : null];
}
