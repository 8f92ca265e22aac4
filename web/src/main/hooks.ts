import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { CHUNKED_FROM } from "../preview/chunks";
import type { MainState, MainStore } from "./store";

export function useMainState(store: MainStore): MainState {
  return useSyncExternalStore(store.subscribe, store.getState);
}

/** The window's inner width, following resizes. */
export function useWindowWidth(): number {
  const [width, setWidth] = useState(() => window.innerWidth);
  useEffect(() => {
    const onResize = () => setWidth(window.innerWidth);
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);
  return width;
}

/**
 * Follows the pointer until the button is released: used by the sidebar edge
 * and the splitter. Text selection is off and the cursor is the column-resize
 * one on the whole page meanwhile.
 */
export function startColumnDrag(onMove: (clientX: number) => void, onEnd?: () => void): void {
  const body = document.body.style;
  const previous = { userSelect: body.userSelect, cursor: body.cursor };
  body.userSelect = "none";
  body.cursor = "col-resize";
  const move = (e: MouseEvent) => onMove(e.clientX);
  const up = () => {
    window.removeEventListener("mousemove", move);
    window.removeEventListener("mouseup", up);
    body.userSelect = previous.userSelect;
    body.cursor = previous.cursor;
    onEnd?.();
  };
  window.addEventListener("mousemove", move);
  window.addEventListener("mouseup", up);
}

/** Plays an exit for `ms` before a shown thing goes away. */
export function useExit(ms: number): [boolean, (done: () => void) => void] {
  const [leaving, setLeaving] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const leave = (done: () => void) => {
    setLeaving(true);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      setLeaving(false);
      done();
    }, ms);
  };
  return [leaving, leave];
}

/** How long typing in a long note pauses before its preview catches up. */
export const PREVIEW_PAUSE_MS = 300;

/**
 * The text the preview shows: a short one at once, a long one (above the
 * size the preview renders in pieces) once typing pauses, so that typing
 * never waits for the preview of a long note. The pause is counted from the
 * frame that shows the key: the engine may take longer to draw a key in a
 * long note than the pause lasts, and keys then come without one. Another
 * document shows at once.
 */
export function usePreviewText(text: string, documentKey: string | null): string {
  const [shown, setShown] = useState(text);
  const shownFor = useRef(documentKey);
  const immediate = text.length < CHUNKED_FROM || shownFor.current !== documentKey;
  useEffect(() => {
    shownFor.current = documentKey;
    if (immediate) {
      setShown(text);
      return;
    }
    let timer: ReturnType<typeof setTimeout> | undefined;
    // A task queued from a frame runs once that frame is drawn.
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => (timer = setTimeout(() => setShown(text), PREVIEW_PAUSE_MS)), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [text, documentKey, immediate]);
  return immediate ? text : shown;
}
