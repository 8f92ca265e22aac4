// Shortcut texts as the recorder builds, writes and shows them.

const MODIFIER_KEYS = ["Control", "Alt", "Shift", "Meta"] as const;
type ModifierKey = (typeof MODIFIER_KEYS)[number];

// Keys whose character a held Ctrl can turn into a control character; their
// physical key tells which one was meant.
const PUNCTUATION_BY_CODE: Record<string, string> = {
  BracketLeft: "[",
  BracketRight: "]",
  Semicolon: ";",
  Quote: "'",
  Backquote: "`",
  Comma: ",",
  Period: ".",
  Slash: "/",
  Backslash: "\\",
  Minus: "-",
  Equal: "=",
};

const SHOWN_NAMES: Record<string, string> = {
  Control: "Ctrl",
  Meta: "Meta",
  Backspace: "←",
  ArrowUp: "↑",
  ArrowDown: "↓",
  ArrowLeft: "←",
  ArrowRight: "→",
};

export function isMacPlatform(platform: string = typeof navigator === "undefined" ? "" : navigator.platform ?? ""): boolean {
  return /Mac|iPhone|iPad/.test(platform);
}

export function isModifierKey(key: string): key is ModifierKey {
  return (MODIFIER_KEYS as readonly string[]).includes(key);
}

/** The name a key press stands for in a shortcut. */
export function keyName(key: string, code: string): string {
  if (key === " ") return "Space";
  if (key.length === 1) {
    // A control character (U+0000–U+001F, U+007F) is not printable.
    if (/[\u0000-\u001f\u007f]/.test(key)) return PUNCTUATION_BY_CODE[code] ?? code;
    return key.toUpperCase();
  }
  return key;
}

export interface KeyPress {
  key: string;
  code?: string;
  ctrl: boolean;
  alt: boolean;
  shift: boolean;
  meta: boolean;
}

export type RecorderOutcome =
  | { kind: "ignore" }
  | { kind: "cancel" }
  | { kind: "clear" }
  | { kind: "combination"; text: string };

/**
 * What one key press does to a running recording: a modifier alone waits
 * for more, Escape cancels, Delete or Backspace clears, anything else ends it
 * with the held modifiers and that key.
 */
export function recorderOutcome(press: KeyPress): RecorderOutcome {
  if (isModifierKey(press.key)) return { kind: "ignore" };
  if (press.key === "Escape") return { kind: "cancel" };
  if (press.key === "Delete" || press.key === "Backspace") return { kind: "clear" };
  const parts: string[] = [];
  if (press.ctrl) parts.push("Control");
  if (press.alt) parts.push("Alt");
  if (press.shift) parts.push("Shift");
  if (press.meta) parts.push("Meta");
  parts.push(keyName(press.key, press.code ?? ""));
  return { kind: "combination", text: parts.join("+") };
}

interface Parsed {
  ctrl: boolean;
  alt: boolean;
  shift: boolean;
  meta: boolean;
  key: string;
}

function parse(text: string, mac: boolean): Parsed {
  const p: Parsed = { ctrl: false, alt: false, shift: false, meta: false, key: "" };
  for (const part of text.split("+")) {
    switch (part) {
      case "Control":
      case "Ctrl":
        p.ctrl = true;
        break;
      case "Alt":
      case "Option":
        p.alt = true;
        break;
      case "Shift":
        p.shift = true;
        break;
      case "Meta":
      case "Command":
        p.meta = true;
        break;
      case "Mod":
        if (mac) p.meta = true;
        else p.ctrl = true;
        break;
      default:
        p.key = part;
    }
  }
  return p;
}

/** Shift alone does not make a global shortcut. */
export function hasRequiredModifier(text: string, mac = isMacPlatform()): boolean {
  const p = parse(text, mac);
  return p.ctrl || p.alt || p.meta;
}

/** The one written form of a combination: modifiers in a fixed order, then the key. */
export function canonicalShortcut(text: string, mac = isMacPlatform()): string {
  const p = parse(text, mac);
  const parts = mac
    ? [p.meta && "Command", p.alt && "Option", p.ctrl && "Ctrl", p.shift && "Shift"]
    : [p.ctrl && "Ctrl", p.alt && "Alt", p.shift && "Shift", p.meta && "Meta"];
  return [...parts.filter((x): x is string => typeof x === "string"), p.key].join("+");
}

/** The keys held while recording, modifiers first in the platform's order, as shown to the user. */
export function heldKeysText(held: readonly string[], mac = isMacPlatform()): string {
  const order: readonly string[] = mac ? ["Meta", "Alt", "Control", "Shift"] : MODIFIER_KEYS;
  const modifiers = order.filter((m) => held.includes(m));
  const others = held.filter((k) => !isModifierKey(k));
  const shown = (k: string) => {
    if (mac && k === "Alt") return "Option";
    if (mac && k === "Meta") return "Command";
    return SHOWN_NAMES[k] ?? k;
  };
  return [...modifiers, ...others].map(shown).join(" + ");
}
