import { act, type ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";
import { nextTask } from "../ui/nextTask";

// React's act() needs to know it runs in a test.
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// jsdom lays nothing out: windowed lists would see a scroller of no height
// and draw no rows. Their scrollers get a screenful; rows measure 0 there,
// so every row of a test's small list is drawn.
const WINDOWED_LISTS = new Set(["note-list", "surface-list"]);
const clientHeight = Object.getOwnPropertyDescriptor(Element.prototype, "clientHeight")!;
Object.defineProperty(HTMLElement.prototype, "clientHeight", {
  configurable: true,
  get(this: HTMLElement) {
    return WINDOWED_LISTS.has(this.dataset.testid ?? "") ? 800 : clientHeight.get!.call(this);
  },
});

export interface Rendered {
  container: HTMLElement;
  unmount(): void;
}

const mounted: Root[] = [];

export function render(ui: ReactNode): Rendered {
  const container = document.createElement("div");
  document.body.append(container);
  const root = createRoot(container);
  mounted.push(root);
  act(() => root.render(ui));
  return {
    container,
    unmount: () => {
      act(() => root.unmount());
      container.remove();
    },
  };
}

/** Lets pending promises (bridge answers) settle inside act(). */
export async function flush(): Promise<void> {
  await act(async () => {
    for (let i = 0; i < 5; i++) await Promise.resolve();
    // A long list is taken a page task after it arrives.
    await nextTask();
    for (let i = 0; i < 5; i++) await Promise.resolve();
  });
}

export function byText(root: ParentNode, text: string): HTMLElement | undefined {
  return [...root.querySelectorAll<HTMLElement>("*")].find(
    (el) => el.textContent === text && [...el.children].every((c) => c.textContent !== text),
  );
}

/** The page's element with this data-testid. */
export const byTestId = (id: string) => document.querySelector<HTMLElement>(`[data-testid="${id}"]`);

/** Clicks the element with this data-testid and lets what the click started settle. */
export async function clickTestId(id: string): Promise<void> {
  act(() => byTestId(id)!.click());
  await flush();
  await flush();
}

/**
 * How many times `step` has the page let go of the engine's undo history,
 * which it does by attaching a frame to the document for a moment.
 */
export async function historyDrops(step: () => Promise<unknown>): Promise<number> {
  let seen = 0;
  const count = (records: MutationRecord[]) => {
    for (const r of records) for (const n of r.addedNodes) if (n.nodeName === "IFRAME") seen++;
  };
  const watch = new MutationObserver(count);
  watch.observe(document.body, { childList: true });
  await step();
  await flush();
  count(watch.takeRecords());
  watch.disconnect();
  return seen;
}
