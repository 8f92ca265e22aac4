import { ROW_ATTR } from "./measure";
import type { Scheduler } from "./SplitScrollSync";

/** The height of one line in the stubbed layout. */
export const LINE = 20;

/** Animation frames, timers and scroll events under the test's control, in browser order. */
export class FakeScheduler implements Scheduler {
  private nextId = 1;
  private now = 0;
  private frames = new Map<number, () => void>();
  private timers = new Map<number, { at: number; callback: () => void }>();
  private scrolled = new Set<Element>();
  yields = 0;
  gate: Promise<void> | null = null;

  requestFrame = (callback: () => void) => {
    const id = this.nextId++;
    this.frames.set(id, callback);
    return id;
  };
  cancelFrame = (id: number) => {
    this.frames.delete(id);
  };
  setTimer = (callback: () => void, ms: number) => {
    const id = this.nextId++;
    this.timers.set(id, { at: this.now + ms, callback });
    return id;
  };
  clearTimer = (id: number) => {
    this.timers.delete(id);
  };
  yieldToPage = () => {
    this.yields += 1;
    return this.gate ?? Promise.resolve();
  };

  /** A scroll position changed: the element's scroll event fires with the next frame. */
  queueScroll(el: Element) {
    this.scrolled.add(el);
  }

  get pendingFrames() {
    return this.frames.size;
  }
  get pendingTimers() {
    return this.timers.size;
  }

  /** One rendering turn: scroll events first, then the frame callbacks asked for before it. */
  async frame() {
    const scrolled = [...this.scrolled];
    this.scrolled.clear();
    for (const el of scrolled) el.dispatchEvent(new Event("scroll"));
    const due = [...this.frames.values()];
    this.frames.clear();
    for (const callback of due) callback();
    await settle();
  }

  async runFrames(count: number) {
    for (let i = 0; i < count; i += 1) await this.frame();
  }

  async advance(ms: number) {
    const end = this.now + ms;
    for (;;) {
      const next = [...this.timers.entries()].filter(([, t]) => t.at <= end).sort((x, y) => x[1].at - y[1].at)[0];
      if (!next) break;
      this.timers.delete(next[0]);
      this.now = next[1].at;
      next[1].callback();
    }
    this.now = end;
    await settle();
  }
}

/** Lets every queued promise continuation run. */
export function settle(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

/** Gives an element a scroll range; setting its position queues its scroll event. */
export function makeScrollable(el: HTMLElement, scheduler: FakeScheduler, scrollHeight: number, clientHeight: number) {
  let top = 0;
  Object.defineProperties(el, {
    scrollHeight: { configurable: true, get: () => scrollHeight },
    clientHeight: { configurable: true, get: () => clientHeight },
    scrollTop: {
      configurable: true,
      get: () => top,
      set: (value: number) => {
        const next = Math.min(Math.max(value, 0), Math.max(0, scrollHeight - clientHeight));
        if (next === top) return;
        top = next;
        scheduler.queueScroll(el);
      },
    },
  });
}

/** Copies used for measuring, in the order first measured. */
export const measuredCopies: HTMLElement[] = [];

/**
 * Layout for the measuring copy: a row's top is the number of rows before it
 * times LINE, plus the copy's top padding (no wrapping).
 */
export function stubMarkerLayout(): () => void {
  const original = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "offsetTop")!;
  Object.defineProperty(HTMLElement.prototype, "offsetTop", {
    configurable: true,
    get(this: HTMLElement) {
      if (!this.hasAttribute(ROW_ATTR)) return original.get!.call(this);
      // Rows sit in boxes inside the copy.
      const box = this.parentElement!;
      const copy = box.parentElement!;
      if (!copy.isConnected) throw new Error("measured while detached");
      if (!measuredCopies.includes(copy)) measuredCopies.push(copy);
      let index = Array.prototype.indexOf.call(box.children, this);
      for (let b = box.previousElementSibling; b; b = b.previousElementSibling) index += b.childElementCount;
      return parseFloat(copy.style.paddingTop || "0") + index * LINE;
    },
  });
  return () => {
    Object.defineProperty(HTMLElement.prototype, "offsetTop", original);
    measuredCopies.length = 0;
  };
}

/** A preview container holding a content root whose blocks sit at the given tops. */
export function makePreview(scheduler: FakeScheduler, blockTops: number[], scrollHeight: number, clientHeight: number) {
  const container = document.createElement("div");
  makeScrollable(container, scheduler, scrollHeight, clientHeight);
  const root = document.createElement("div");
  root.className = "font-body markdown-selectable";
  fillBlocks(container, root, blockTops);
  container.append(root);
  return { container, root };
}

export function fillBlocks(container: HTMLElement, root: HTMLElement, blockTops: number[]) {
  root.replaceChildren();
  for (const top of blockTops) {
    const block = document.createElement("p");
    block.getBoundingClientRect = () => ({ top: top - container.scrollTop }) as DOMRect;
    root.append(block, "\n");
  }
}

export function makeTextArea(scheduler: FakeScheduler, lines: number, clientHeight: number) {
  const textArea = document.createElement("textarea");
  makeScrollable(textArea, scheduler, lines * LINE, clientHeight);
  document.body.append(textArea);
  return textArea;
}
