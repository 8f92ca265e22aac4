import { afterEach, describe, expect, it } from "vitest";
import { handleTabIndentKey, indentEdit, outdentEdit, type TextEdit } from "./tabIndent";

function apply(value: string, edit: TextEdit | null): [string, number, number] | null {
  if (!edit) return null;
  return [value.slice(0, edit.start) + edit.text + value.slice(edit.end), edit.selStart, edit.selEnd];
}

describe("indent", () => {
  it.each<[string, string, number, number, string, number, number]>([
    ["caret inserts a tab", "abc", 1, 1, "a\tbc", 2, 2],
    ["selection within a line is replaced", "abc", 0, 2, "\tc", 1, 1],
    ["three lines, selection to the start of the third", "a\nb\nc", 0, 4, "\ta\n\tb\nc", 1, 6],
    ["selection starting mid-line indents from the line start", "ab\ncd", 1, 4, "\tab\n\tcd", 2, 6],
    ["selection ending just after a line break", "a\nb", 0, 2, "\ta\nb", 1, 3],
  ])("%s", (_n, value, s, e, text, ss, se) => {
    expect(apply(value, indentEdit(value, s, e))).toEqual([text, ss, se]);
  });
});

describe("outdent", () => {
  it.each<[string, string, number, number, [string, number, number] | null]>([
    ["tab and word, caret at end", "\tword", 5, 5, ["word", 4, 4]],
    ["three spaces, caret at end removes two", "   word", 7, 7, [" word", 5, 5]],
    ["one space", " word", 5, 5, ["word", 4, 4]],
    ["caret at the start of a tab line removes the tab", "\tx", 0, 0, ["x", 0, 0]],
    ["caret at the start of a space-indented line changes nothing", "  x", 0, 0, null],
    ["no leading whitespace changes nothing", "ab cd", 5, 5, null],
    ["several lines each lose one level", "\ta\n  b\nc\n\td", 0, 10, ["a\nb\nc\nd", 0, 6]],
    ["selection start never moves before its line", "x\n\tab", 3, 5, ["x\nab", 2, 4]],
    ["tab inside the line is not a leading tab", "a\tb", 3, 3, null],
  ])("%s", (_n, value, s, e, expected) => {
    expect(apply(value, outdentEdit(value, s, e))).toEqual(expected);
  });
});

describe("key handling", () => {
  afterEach(() => {
    document.body.innerHTML = "";
  });

  function field(value: string, marked = true) {
    const ta = document.createElement("textarea");
    if (marked) ta.setAttribute("data-tab-indent", "true");
    ta.value = value;
    document.body.append(ta);
    ta.focus();
    return ta;
  }

  function press(target: Element, init: KeyboardEventInit) {
    const event = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
    let reached = false;
    const later = () => (reached = true);
    window.addEventListener("keydown", handleTabIndentKey, true);
    window.addEventListener("keydown", later, true);
    target.dispatchEvent(event);
    window.removeEventListener("keydown", handleTabIndentKey, true);
    window.removeEventListener("keydown", later, true);
    return { prevented: event.defaultPrevented, reached };
  }

  it("indents a marked field and keeps the key from everyone else", () => {
    const ta = field("ab");
    ta.setSelectionRange(2, 2);
    let inputs = 0;
    ta.addEventListener("input", () => inputs++);
    expect(press(ta, { key: "Tab" })).toEqual({ prevented: true, reached: false });
    expect(ta.value).toBe("ab\t");
    expect([ta.selectionStart, ta.selectionEnd]).toEqual([3, 3]);
    expect(inputs).toBe(1);
    press(ta, { key: "Tab", shiftKey: true });
    expect(ta.value).toBe("ab\t"); // the tab is not at the line's start
  });

  it("takes WebKitGTK's nameless Shift+Tab for Shift+Tab", () => {
    const ta = field("\tab");
    ta.setSelectionRange(3, 3);
    expect(press(ta, { key: "Unidentified", code: "Tab", shiftKey: true }).prevented).toBe(true);
    expect(ta.value).toBe("ab");
    expect(press(ta, { key: "Unidentified", code: "KeyQ" }).prevented).toBe(false);
  });

  it.each([
    ["an unmarked field", false, { key: "Tab" }],
    ["Ctrl+Tab", true, { key: "Tab", ctrlKey: true }],
    ["Alt+Tab", true, { key: "Tab", altKey: true }],
    ["Shift+Escape", true, { key: "Escape", shiftKey: true }],
  ])("leaves %s alone", (_n, marked, init) => {
    const ta = field("ab", marked);
    expect(press(ta, init)).toEqual({ prevented: false, reached: true });
    expect(ta.value).toBe("ab");
    expect(document.activeElement).toBe(ta);
  });

  it("Escape takes the focus away", () => {
    const ta = field("ab");
    expect(press(ta, { key: "Escape" })).toEqual({ prevented: true, reached: false });
    expect(document.activeElement).not.toBe(ta);
  });

  it("an event cancelled earlier is left alone", () => {
    const ta = field("ab");
    const event = new KeyboardEvent("keydown", { key: "Tab", bubbles: true, cancelable: true });
    event.preventDefault();
    window.addEventListener("keydown", handleTabIndentKey, true);
    ta.dispatchEvent(event);
    window.removeEventListener("keydown", handleTabIndentKey, true);
    expect(ta.value).toBe("ab");
  });
});
