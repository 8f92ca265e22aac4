import { useEffect, useRef, type RefObject } from "react";
import { isTabKey } from "../app/tabIndent";

const FOCUSABLE = 'button:not([disabled]), input:not([disabled]), [href], [tabindex]:not([tabindex="-1"])';

/**
 * Keeps the keyboard inside a box shown over the page (a popup, a question)
 * while `active`: Tab and Shift+Tab go round the box's controls only, also
 * when the focus was still outside it, so a Tab never lands on a control
 * behind the box and an Enter after it never runs that control.
 */
export function useKeyboardInside(box: RefObject<HTMLElement | null>, active = true): void {
  useEffect(() => {
    if (!active) return;
    const onKey = (e: KeyboardEvent) => {
      const el = box.current;
      if (!el || !isTabKey(e) || e.ctrlKey || e.altKey || e.metaKey) return;
      const items = [...el.querySelectorAll<HTMLElement>(FOCUSABLE)];
      if (items.length === 0) return;
      e.preventDefault();
      e.stopImmediatePropagation();
      const at = items.indexOf(document.activeElement as HTMLElement);
      const step = e.shiftKey ? -1 : 1;
      const next = at < 0 ? (e.shiftKey ? items.length - 1 : 0) : (at + step + items.length) % items.length;
      items[next].focus();
    };
    // Capture on the window: before the text areas' own Tab handling.
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [box, active]);
}

/**
 * A question answered inside the page (`box`). When it shows, the keyboard
 * moves to the answer that loses nothing (`keep`); Tab stays among its answers; Enter
 * takes the focused answer, as a button does; Escape takes `onKeep`. When
 * it goes, the keyboard returns to where it was before.
 */
export function useQuestionKeys<Box extends HTMLElement, Keep extends HTMLElement>(
  onKeep: () => void,
): { box: RefObject<Box | null>; keep: RefObject<Keep | null> } {
  const box = useRef<Box | null>(null);
  const keep = useRef<Keep | null>(null);
  useKeyboardInside(box);
  const latestKeep = useRef(onKeep);
  latestKeep.current = onKeep;
  useEffect(() => {
    const el = box.current;
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    keep.current?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.shiftKey || e.ctrlKey || e.altKey || e.metaKey) return;
      e.preventDefault();
      // Before the page's own Escape (closing a popup, leaving a text area).
      e.stopImmediatePropagation();
      latestKeep.current();
    };
    window.addEventListener("keydown", onKey, true);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      const active = document.activeElement;
      const lost = !active || active === document.body || (el !== null && el.contains(active));
      if (lost && before?.isConnected && before !== document.body) before.focus();
    };
  }, []);
  return { box, keep };
}
