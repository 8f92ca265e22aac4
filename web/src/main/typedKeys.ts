// What the user typed and pressed, in the order they did it. The engine
// hands the page one key at a time but a pointer press beside them, so a
// click can reach the page while keys typed before it are still on their
// way, and keys typed after a command can arrive before what the command
// opens. Every event carries the window system's time, which tells the order.
import { keysBeforePress, type KeysBeforePress } from "../bridge";

/** Two clocks' readings of one window-system time may differ by this much in the page. */
const SAME_TIME_MS = 1;
/** How long a switch waits at most for keys typed before its click. */
export const TYPED_KEYS_WAIT_MS = 2000;

const isTextField = (el: Element | null): el is HTMLElement =>
  el instanceof HTMLTextAreaElement || (el instanceof HTMLInputElement && el.type === "text");

export class TypedKeys {
  /** Page time of the newest key press that has reached the page. */
  private newestKey = Number.NEGATIVE_INFINITY;
  /** The latest pointer press: its page time and the text field that had the keyboard then. */
  private press: { at: number; field: HTMLElement | null } | null = null;
  private readonly waiters = new Set<() => void>();
  private held: { since: number; text: string } | null = null;

  constructor(private readonly ask: () => Promise<KeysBeforePress | null> = keysBeforePress) {}

  /** Listens on the window until the returned function is called. */
  attach(target: Window = window): () => void {
    target.addEventListener("keydown", this.onKeyDown, true);
    target.addEventListener("mousedown", this.onMouseDown, true);
    return () => {
      target.removeEventListener("keydown", this.onKeyDown, true);
      target.removeEventListener("mousedown", this.onMouseDown, true);
    };
  }

  private readonly onMouseDown = (e: MouseEvent) => {
    // Before the press moves the keyboard.
    const active = document.activeElement;
    this.press = { at: e.timeStamp, field: isTextField(active) ? active : null };
  };

  private readonly onKeyDown = (e: KeyboardEvent) => {
    this.newestKey = Math.max(this.newestKey, e.timeStamp);
    for (const wake of [...this.waiters]) wake();
    const press = this.press;
    if (press && e.timeStamp < press.at) {
      // Typed before the press: it goes where the keyboard was then. Focus
      // moved on key-down takes the key's text.
      const field = press.field;
      if (field?.isConnected && document.activeElement !== field) field.focus({ preventScroll: true });
      return;
    }
    const held = this.held;
    if (!held || e.timeStamp <= held.since || e.ctrlKey || e.altKey || e.metaKey || e.isComposing) return;
    if (e.key === "Enter") held.text += "\n";
    else if (e.key === "Backspace") held.text = [...held.text].slice(0, -1).join("");
    else if ([...e.key].length === 1) held.text += e.key;
    else return;
    e.preventDefault();
    e.stopImmediatePropagation();
  };

  /**
   * Resolves once every key typed before the latest pointer press has
   * reached the page, or after TYPED_KEYS_WAIT_MS.
   */
  async typedBeforePress(): Promise<void> {
    const press = this.press;
    if (!press) return;
    let answer: KeysBeforePress | null;
    try {
      answer = await this.ask();
    } catch {
      return;
    }
    if (!answer || typeof answer.key !== "number" || typeof answer.press !== "number") return;
    const want = press.at - (answer.press - answer.key) - SAME_TIME_MS;
    if (this.newestKey >= want) return;
    await new Promise<void>((resolve) => {
      const done = () => {
        clearTimeout(timer);
        this.waiters.delete(check);
        resolve();
      };
      const check = () => {
        if (this.newestKey >= want) done();
      };
      const timer = setTimeout(done, TYPED_KEYS_WAIT_MS);
      this.waiters.add(check);
    });
  }

  /**
   * Keeps the text of keys typed after `since` (a page time) from the field
   * that has the keyboard: they belong to what is being opened, which takes
   * them with `release`.
   */
  holdFrom(since: number): void {
    this.held = { since, text: "" };
  }

  /** The text held since `holdFrom`; holding ends. */
  release(): string {
    const text = this.held?.text ?? "";
    this.held = null;
    return text;
  }
}
