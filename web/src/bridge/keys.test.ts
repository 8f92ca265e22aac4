import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { KEY_QUIET_LIMIT_MS, KEY_WAIT_LIMIT_MS, keysArrived } from ".";

// The bridge counts keydowns itself; here the count moves with each key
// the test "delivers", as the engine's queued keys reach the page.
let seen = 0;
const deliver = (n: number) => {
  for (let i = 0; i < n; i++) {
    seen++;
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "x" }));
  }
};

beforeEach(() => {
  vi.useFakeTimers();
  seen = 0;
  window.__QUIREPAD__ = {
    label: "notepad-1",
    invoke: () => Promise.resolve(null),
    listen: () => Promise.resolve(() => {}),
    emit: () => Promise.resolve(),
    emitTo: () => Promise.resolve(),
    convertFileSrc: (p) => p,
    keysSeen: () => seen,
  };
});

afterEach(() => {
  vi.useRealTimers();
  delete window.__QUIREPAD__;
});

async function settledAfter(given: unknown, steps: Array<number | "quiet" | "cap">): Promise<Array<boolean>> {
  let settled = false;
  void keysArrived(given).then(() => (settled = true));
  const after: boolean[] = [];
  await vi.advanceTimersByTimeAsync(0);
  after.push(settled);
  for (const step of steps) {
    if (step === "quiet") await vi.advanceTimersByTimeAsync(KEY_QUIET_LIMIT_MS - 1);
    else if (step === "cap") await vi.advanceTimersByTimeAsync(KEY_WAIT_LIMIT_MS);
    else {
      deliver(step);
      await vi.advanceTimersByTimeAsync(0);
    }
    after.push(settled);
  }
  return after;
}

describe("keysArrived", () => {
  it.each([
    // name, seen at the request, keysGiven, then step by step, settled after the request and after each step
    ["every key was in before the request", 5, 5, [], [true]],
    ["the request gives no count", 0, undefined, [], [true]],
    ["the keys come one by one after the request", 2, 5, [1, 1, 1], [false, false, false, true]],
    ["more keys come than were given", 0, 2, [3], [false, true]],
    ["slow keys each within the quiet limit", 0, 3, ["quiet", 1, "quiet", 1, "quiet", 1], [false, false, false, false, false, false, true]],
  ] as const)("%s", async (_name, before, given, steps, settled) => {
    seen = before;
    expect(await settledAfter(given, [...steps])).toEqual(settled);
  });

  it("gives up once the keys stop coming", async () => {
    let settled = false;
    void keysArrived(4).then(() => (settled = true));
    deliver(1);
    await vi.advanceTimersByTimeAsync(KEY_QUIET_LIMIT_MS - 1);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(settled).toBe(true);
  });

  it("gives up at its limit even while keys keep coming short of the count", async () => {
    let settled = false;
    void keysArrived(1000).then(() => (settled = true));
    for (let t = 0; t < KEY_WAIT_LIMIT_MS - 1000; t += 1000) {
      deliver(1);
      await vi.advanceTimersByTimeAsync(1000);
    }
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1000);
    expect(settled).toBe(true);
  });

  it("lets the last key's input be handled before it settles", async () => {
    const order: string[] = [];
    void keysArrived(1).then(() => order.push("saved"));
    const input = () => order.push("input");
    window.addEventListener("keydown", () => queueMicrotask(input));
    deliver(1);
    await vi.advanceTimersByTimeAsync(0);
    expect(order).toEqual(["input", "saved"]);
  });
});
