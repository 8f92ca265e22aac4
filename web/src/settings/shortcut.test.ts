import { describe, expect, it } from "vitest";
import { canonicalShortcut, hasRequiredModifier, heldKeysText, isMacPlatform, keyName, recorderOutcome } from "./shortcut";

describe("key names", () => {
  it.each([
    [" ", "Space", "Space"],
    ["n", "KeyN", "N"],
    ["N", "KeyN", "N"],
    ["5", "Digit5", "5"],
    ["\u001b", "BracketLeft", "["],
    ["\u001c", "Backslash", "\\"],
    ["\u001f", "Minus", "-"],
    ["\u0001", "KeyA", "KeyA"],
    ["F5", "F5", "F5"],
    ["ArrowUp", "ArrowUp", "ArrowUp"],
    ["Enter", "Enter", "Enter"],
  ])("%j (%s) → %s", (key, code, expected) => {
    expect(keyName(key, code)).toBe(expected);
  });
});

describe("recording outcome", () => {
  const press = (key: string, mods: Partial<Record<"ctrl" | "alt" | "shift" | "meta", boolean>> = {}, code = "") =>
    recorderOutcome({ key, code, ctrl: false, alt: false, shift: false, meta: false, ...mods });

  it.each([
    ["a modifier alone waits", press("Control", { ctrl: true }), { kind: "ignore" }],
    ["Shift alone waits", press("Shift", { shift: true }), { kind: "ignore" }],
    ["Escape cancels", press("Escape", { ctrl: true }), { kind: "cancel" }],
    ["Delete clears", press("Delete"), { kind: "clear" }],
    ["Backspace clears", press("Backspace", { ctrl: true }), { kind: "clear" }],
    ["modifiers in their order, then the key", press("n", { meta: true, shift: true, ctrl: true, alt: true }), { kind: "combination", text: "Control+Alt+Shift+Meta+N" }],
    ["Shift+A", press("A", { shift: true }), { kind: "combination", text: "Shift+A" }],
    ["Ctrl+Space", press(" ", { ctrl: true }), { kind: "combination", text: "Control+Space" }],
  ])("%s", (_n, outcome, expected) => {
    expect(outcome).toEqual(expected);
  });
});

describe("canonical form", () => {
  it.each([
    ["Control+Shift+N", false, "Ctrl+Shift+N"],
    ["Shift+Control+N", false, "Ctrl+Shift+N"],
    ["Meta+Alt+Ctrl+F5", false, "Ctrl+Alt+Meta+F5"],
    ["Mod+K", false, "Ctrl+K"],
    ["Mod+K", true, "Command+K"],
    ["Control+Alt+Shift+Meta+N", true, "Command+Option+Ctrl+Shift+N"],
    ["Option+Command+P", false, "Alt+Meta+P"],
    ["Ctrl+A+B", false, "Ctrl+B"],
  ])("%s (mac %s) → %s", (text, mac, expected) => {
    expect(canonicalShortcut(text, mac)).toBe(expected);
  });

  it.each([
    ["Shift+A", false],
    ["A", false],
    ["Ctrl+A", true],
    ["Alt+Shift+A", true],
    ["Meta+A", true],
    ["Mod+A", true],
  ])("%s has a required modifier: %s", (text, expected) => {
    expect(hasRequiredModifier(text, false)).toBe(expected);
  });
});

describe("held keys while recording", () => {
  it.each([
    [["Shift", "Control", "N"], false, "Ctrl + Shift + N"],
    [["N", "Meta", "Alt"], false, "Alt + Meta + N"],
    [["Shift", "Control", "Meta", "Alt"], true, "Command + Option + Ctrl + Shift"],
    [["Control", "ArrowUp"], false, "Ctrl + ↑"],
    [["Backspace"], false, "←"],
  ])("%j (mac %s) shows %s", (held, mac, expected) => {
    expect(heldKeysText(held, mac)).toBe(expected);
  });

  it.each([
    ["MacIntel", true],
    ["iPhone", true],
    ["Linux x86_64", false],
    ["Win32", false],
  ])("%s is macOS: %s", (platform, expected) => {
    expect(isMacPlatform(platform)).toBe(expected);
  });
});
