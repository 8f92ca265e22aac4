/** A text edit: replace [start, end) with `text`, then select [selStart, selEnd). */
export interface TextEdit {
  start: number;
  end: number;
  text: string;
  selStart: number;
  selEnd: number;
}

function lineStart(value: string, pos: number): number {
  return value.lastIndexOf("\n", pos - 1) + 1;
}

/**
 * Tab: a selection across lines gets a tab at the start of every line it
 * touches (not the line after a selection ending in a line break); any other
 * selection is replaced by one tab.
 */
export function indentEdit(value: string, s: number, e: number): TextEdit {
  if (!value.slice(s, e).includes("\n")) {
    return { start: s, end: e, text: "\t", selStart: s + 1, selEnd: s + 1 };
  }
  const from = lineStart(value, s);
  const to = e - 1;
  const range = value.slice(from, to);
  const text = "\t" + range.replace(/\n/g, "\n\t");
  const added = text.length - range.length;
  return { start: from, end: to, text, selStart: s + 1, selEnd: e + added };
}

/**
 * Shift+Tab: every line in the range loses one leading tab, or else one or two
 * leading spaces. Null when there is nothing to change.
 */
export function outdentEdit(value: string, s: number, e: number): TextEdit | null {
  const from = lineStart(value, s);
  const lastLine = lineStart(value, e);
  const to = value[lastLine] === "\t" ? lastLine + 1 : e;
  if (to <= from) return null;
  const lines = value.slice(from, to).split("\n");
  let firstRemoved = 0;
  let total = 0;
  const out = lines.map((line, i) => {
    const n = line.startsWith("\t") ? 1 : line.startsWith("  ") ? 2 : line.startsWith(" ") ? 1 : 0;
    if (i === 0) firstRemoved = n;
    total += n;
    return line.slice(n);
  });
  if (total === 0) return null;
  const selStart = Math.max(from, s - firstRemoved);
  const selEnd = Math.max(selStart, e - total);
  return { start: from, end: to, text: out.join("\n"), selStart, selEnd };
}

/**
 * Applies an edit through the browser's undoable editing commands, so the
 * field's own undo includes it and its input event fires as for typing.
 */
export function applyUndoableEdit(field: HTMLTextAreaElement, edit: TextEdit): void {
  const previous = document.activeElement;
  const borrowed = previous !== field;
  if (borrowed) field.focus();
  field.setSelectionRange(edit.start, edit.end);
  const done =
    typeof document.execCommand === "function" &&
    (edit.text === "" ? document.execCommand("delete") : document.execCommand("insertText", false, edit.text));
  if (!done) {
    // Without editing commands (a test document) the text still changes.
    field.setRangeText(edit.text, edit.start, edit.end, "end");
    field.dispatchEvent(new Event("input", { bubbles: true }));
  }
  field.setSelectionRange(edit.selStart, edit.selEnd);
  if (borrowed) {
    field.blur();
    if (previous instanceof HTMLElement) previous.focus();
  }
}

/** Tab or Shift+Tab: WebKitGTK reports Shift+Tab (GTK's ISO_Left_Tab) without a key name. */
export const isTabKey = (event: KeyboardEvent) =>
  event.key === "Tab" || (event.key === "Unidentified" && event.code === "Tab");

/**
 * The page-wide key handling of text areas marked `data-tab-indent="true"`:
 * Tab indents, Shift+Tab outdents, Escape leaves the field. Meant as a
 * capture-phase key-down listener on the window.
 */
export function handleTabIndentKey(event: KeyboardEvent): void {
  const field = event.target;
  if (!(field instanceof HTMLTextAreaElement) || field.getAttribute("data-tab-indent") !== "true") return;
  if (event.defaultPrevented || event.metaKey || event.altKey || event.ctrlKey) return;
  if (isTabKey(event)) {
    event.preventDefault();
    event.stopImmediatePropagation();
    const { value, selectionStart: s, selectionEnd: e } = field;
    const edit = event.shiftKey ? outdentEdit(value, s, e) : indentEdit(value, s, e);
    if (edit) applyUndoableEdit(field, edit);
  } else if (event.key === "Escape" && !event.shiftKey) {
    event.preventDefault();
    event.stopImmediatePropagation();
    field.blur();
  }
}
