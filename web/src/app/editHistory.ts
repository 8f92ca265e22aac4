/**
 * Drops the page's undo history.
 *
 * The engine keeps one undo history per page and never lets a step go by
 * itself, and every step keeps hold of the text it typed into. Once a text
 * area's whole text is put in from elsewhere (another note, a change saved
 * in another window) or the area is made anew (another view), the steps
 * before can undo nothing any more, yet they keep each old text alive for
 * the rest of the session: about a megabyte for every visit to a note of
 * that size. The engine clears the history whenever a frame attaches to the
 * document; an empty one, gone again at once, never loads or lays out.
 */
export function forgetEditHistory(): void {
  const frame = document.createElement("iframe");
  frame.hidden = true;
  document.body.append(frame);
  frame.remove();
}

export type HistoryCommand = "undo" | "redo";

/**
 * The undo or redo a key asks of a text area. The engine binds neither
 * Ctrl+Y nor, for keys from every input path, Ctrl+Z: a text area takes
 * these itself, or the user's keys could not be taken back.
 */
export function historyCommandFor(
  e: Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "altKey" | "shiftKey">,
): HistoryCommand | null {
  if (!(e.ctrlKey || e.metaKey) || e.altKey) return null;
  const key = e.key.toLowerCase();
  if (key === "z") return e.shiftKey ? "redo" : "undo";
  return key === "y" && !e.shiftKey ? "redo" : null;
}
