import { describe, expect, it } from "vitest";
import { nextIndicator, type IndicatorState } from "./updateIndicator";

const fresh: IndicatorState = { seen: false, pending: false, showText: false };
const run = (states: (string | null)[]) =>
  states.reduce((ind, v) => nextIndicator(ind, v === null ? { status: "idle" } : { latestVersion: v }), fresh);

describe("update indicator", () => {
  it.each([
    ["an update pending at start shows only the icon", ["2.0"], { pending: true, showText: false }],
    ["nothing at start", [null], { pending: false, showText: false }],
    ["an update found while open is announced", [null, "2.0"], { pending: true, showText: true }],
    ["a later state of the same update keeps the text", [null, "2.0", "2.0"], { pending: true, showText: true }],
    ["a state without a version clears both", [null, "2.0", null], { pending: false, showText: false }],
    ["pending from the start stays quiet", ["2.0", "2.1"], { pending: true, showText: false }],
  ])("%s", (_name, states, expected) => {
    expect(run(states)).toMatchObject({ seen: true, ...expected });
  });
});
