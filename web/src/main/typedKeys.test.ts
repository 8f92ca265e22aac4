import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { TYPED_KEYS_WAIT_MS, TypedKeys } from "./typedKeys";
import type { KeysBeforePress } from "../bridge";

// Events stamped with the window system's time as the engine gives it.
function key(k: string, at: number, init: KeyboardEventInit = {}): KeyboardEvent {
  const e = new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true, ...init });
  Object.defineProperty(e, "timeStamp", { value: at });
  return e;
}
function press(at: number): MouseEvent {
  const e = new MouseEvent("mousedown", { bubbles: true, cancelable: true });
  Object.defineProperty(e, "timeStamp", { value: at });
  return e;
}

let typed: TypedKeys;
let answer: KeysBeforePress | null;
let detach: () => void;
let field: HTMLTextAreaElement;

beforeEach(() => {
  answer = null;
  typed = new TypedKeys(async () => answer);
  detach = typed.attach(window);
  field = document.createElement("textarea");
  document.body.append(field);
});
afterEach(() => {
  detach();
  field.remove();
  vi.useRealTimers();
});

describe("keys held for what is being opened", () => {
  it.each([
    { keys: ["a", "b"], held: "ab" },
    { keys: ["a", "b", "Backspace", "c"], held: "ac" },
    { keys: ["a", "Enter", "b"], held: "a\nb" },
    { keys: ["Shift", "B"], held: "B" },
  ])("$keys hold $held", ({ keys, held }) => {
    typed.holdFrom(100);
    const events = keys.map((k, i) => key(k, 101 + i));
    for (const e of events) field.dispatchEvent(e);
    expect(typed.release()).toBe(held);
    expect(events.filter((e) => e.key !== "Shift").every((e) => e.defaultPrevented)).toBe(true);
    // Holding ended: the next key goes where the keyboard is.
    const after = key("z", 200);
    field.dispatchEvent(after);
    expect(after.defaultPrevented).toBe(false);
  });

  it("keys typed before the request and shortcuts pass", () => {
    typed.holdFrom(100);
    const before = key("a", 99);
    const shortcut = key("s", 101, { ctrlKey: true });
    field.dispatchEvent(before);
    field.dispatchEvent(shortcut);
    expect([before.defaultPrevented, shortcut.defaultPrevented]).toEqual([false, false]);
    expect(typed.release()).toBe("");
  });
});

describe("keys typed before a click", () => {
  it("go back to the text field that had the keyboard at the press", () => {
    field.focus();
    field.dispatchEvent(press(500));
    const other = document.createElement("button");
    document.body.append(other);
    other.focus();
    document.body.dispatchEvent(key("x", 490));
    expect(document.activeElement).toBe(field);
    // One typed after the press stays where the keyboard is now.
    other.focus();
    document.body.dispatchEvent(key("y", 510));
    expect(document.activeElement).toBe(other);
    other.remove();
  });

  it("are waited for by their window-system time, and no longer than the limit", async () => {
    vi.useFakeTimers();
    field.dispatchEvent(key("a", 480));
    field.dispatchEvent(press(500));
    // The last key came 10 ms before the press in the window system's time.
    answer = { press: 9000, key: 8990 };
    let done = false;
    void typed.typedBeforePress().then(() => (done = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(done).toBe(false);
    field.dispatchEvent(key("b", 490.3));
    await vi.advanceTimersByTimeAsync(0);
    expect(done).toBe(true);

    // Already there: no wait. Never coming: the limit ends the wait.
    await expect(typed.typedBeforePress()).resolves.toBeUndefined();
    answer = { press: 9000, key: 8995 };
    field.dispatchEvent(press(700));
    done = false;
    void typed.typedBeforePress().then(() => (done = true));
    await vi.advanceTimersByTimeAsync(TYPED_KEYS_WAIT_MS - 1);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(done).toBe(true);
  });

  it.each([null, { press: 9000, key: null }])("no key before the press (%o): no wait", async (a) => {
    field.dispatchEvent(press(500));
    answer = a as KeysBeforePress | null;
    await expect(typed.typedBeforePress()).resolves.toBeUndefined();
  });
});
