import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SplitScrollSync } from "./SplitScrollSync";
import { BLOCK_INDEX_ATTR, SourceMirror } from "./measure";
import { FakeScheduler, fillBlocks, makePreview, makeTextArea, settle, stubMarkerLayout } from "./testing";

// Six blocks, one per two lines: editor tops 0, 40, …, 200 px; the text area
// is 400 px high with 200 px visible, so it scrolls 0 … 200.
const TEXT = ["# One", "", "para", "", "# Two", "", "para", "", "# Three", "", "para", "", "", "", "", "", "", "", "", ""].join("\n");
// The preview renders the same blocks at uneven heights; it scrolls 0 … 1000.
const PREVIEW_TOPS = [0, 300, 350, 700, 760, 1100];

let restore: () => void;
let scheduler: FakeScheduler;
let sync: SplitScrollSync | undefined;

beforeEach(() => {
  restore = stubMarkerLayout();
  scheduler = new FakeScheduler();
});
afterEach(() => {
  sync?.dispose();
  sync = undefined;
  restore();
  document.body.replaceChildren();
});

function setup(text = TEXT, previewTops = PREVIEW_TOPS) {
  const textArea = makeTextArea(scheduler, 20, 200);
  const { container, root } = makePreview(scheduler, previewTops, 1300, 300);
  document.body.append(container);
  sync = new SplitScrollSync({ textArea, preview: container, scheduler });
  sync.setText(text);
  return { textArea, preview: container, root, sync };
}

async function ready(s: SplitScrollSync) {
  s.requestRebuild("document");
  await scheduler.frame();
  expect(s.ready).toBe(true);
}

/** Counts the scroll positions the sync writes; `setQuietly` stands for the user. */
function countWrites(el: HTMLElement) {
  const own = Object.getOwnPropertyDescriptor(el, "scrollTop")!;
  const counter = { writes: 0, setQuietly: (top: number) => own.set!.call(el, top) };
  Object.defineProperty(el, "scrollTop", {
    configurable: true,
    get: own.get,
    set(value: number) {
      counter.writes += 1;
      own.set!.call(el, value);
    },
  });
  return counter;
}

/** The user scrolls one side; the other follows within the next frame. */
async function userScroll(el: HTMLElement, top: number) {
  el.scrollTop = top;
  await scheduler.frame();
  await scheduler.frame();
}

describe("SplitScrollSync", () => {
  it.each([
    // editor position, preview position
    [40, 300],
    [60, 325],
    [120, 700],
    [140, 730],
    [200, 1000],
    [0, 0],
  ])("scrolling the editor to %d scrolls the preview to %d", async (editorTop, previewTop) => {
    const { textArea, preview, sync } = setup();
    await ready(sync);
    if (editorTop === 0) await userScroll(textArea, 100);
    await userScroll(textArea, editorTop);
    expect(preview.scrollTop).toBe(previewTop);
  });

  it.each([
    [300, 40],
    [525, 100],
    [760, 160],
    [1000, 200],
  ])("scrolling the preview to %d scrolls the editor to %d", async (previewTop, editorTop) => {
    const { textArea, preview, sync } = setup();
    await ready(sync);
    await userScroll(preview, previewTop);
    expect(textArea.scrollTop).toBe(editorTop);
  });

  it("ignores the followed side's own scroll event and hands over two frames after the last step", async () => {
    const { textArea, preview, sync } = setup();
    await ready(sync);
    const editor = countWrites(textArea);

    editor.setQuietly(120); // the user scrolls the editor
    await scheduler.frame(); // editor scroll event, then the step moves the preview
    expect(preview.scrollTop).toBe(700);
    await scheduler.frame(); // the preview's scroll event: ignored, first release frame
    expect(editor.writes).toBe(0);

    // Still locked: scrolling the preview now does not move the editor.
    preview.scrollTop = 300;
    await scheduler.frame();
    await scheduler.frame();
    expect(textArea.scrollTop).toBe(120);
    expect(editor.writes).toBe(0);

    await scheduler.runFrames(2);
    preview.scrollTop = 760;
    await scheduler.runFrames(2);
    expect(textArea.scrollTop).toBe(160);
    expect(editor.writes).toBe(1);
  });

  it("follows a scroll that comes in the frame the lock would be released", async () => {
    const { textArea, preview, sync } = setup();
    await ready(sync);
    await userScroll(textArea, 120);
    textArea.scrollTop = 40; // arrives with the second frame after the step
    await scheduler.frame();
    expect(preview.scrollTop).toBe(300);
  });

  it("keeps the lock while the driving side keeps scrolling", async () => {
    const { textArea, preview, sync } = setup();
    await ready(sync);
    for (const top of [20, 40, 60, 80]) {
      textArea.scrollTop = top;
      await scheduler.frame();
      // Each frame, the preview tries to drive back with its own event.
      expect(preview.scrollTop).toBeGreaterThan(0);
    }
    preview.scrollTop = 0;
    await scheduler.frame();
    await scheduler.frame();
    expect(textArea.scrollTop).toBe(80);
  });

  it("combines several scroll events into one step per frame", async () => {
    const { textArea, preview, sync } = setup();
    await ready(sync);
    const previewWrites = countWrites(preview);
    const editor = countWrites(textArea);
    for (const top of [10, 30, 40]) {
      editor.setQuietly(top);
      textArea.dispatchEvent(new Event("scroll"));
    }
    await scheduler.frame();
    expect(previewWrites.writes).toBe(1);
    expect(preview.scrollTop).toBe(300);
  });

  it("does nothing until the maps are built", async () => {
    const { textArea, preview } = setup();
    await userScroll(textArea, 120);
    expect(preview.scrollTop).toBe(0);
  });

  it.each([
    ["document", 0, false],
    ["change", 250, true],
    ["resize", 120, false],
  ] as const)("rebuilds after a %s request %d ms later, on the next frame", async (reason, delay, fromPaint) => {
    const { sync } = setup();
    sync.requestRebuild(reason);
    if (fromPaint) {
      // The wait starts only once the change is drawn, however long that takes.
      await scheduler.advance(2 * delay);
      expect(sync.ready).toBe(false);
      await scheduler.frame();
      await scheduler.advance(0);
    }
    if (delay > 0) {
      await scheduler.advance(delay - 1);
      await scheduler.frame();
      expect(sync.ready).toBe(false);
      await scheduler.advance(1);
    }
    expect(sync.ready).toBe(false);
    await scheduler.frame();
    expect(sync.ready).toBe(true);
  });

  it("drops the maps at once and restarts the wait on every request", async () => {
    const { sync, textArea, preview } = setup();
    await ready(sync);
    sync.requestRebuild("change");
    expect(sync.ready).toBe(false);
    await userScroll(textArea, 120);
    expect(preview.scrollTop).toBe(0);
    await scheduler.advance(200);
    sync.requestRebuild("change");
    await scheduler.frame();
    await scheduler.advance(200);
    await scheduler.frame();
    expect(sync.ready).toBe(false);
    await scheduler.advance(50);
    await scheduler.frame();
    expect(sync.ready).toBe(true);
  });

  it.each([
    // why the maps were rebuilt, the side scrolled meanwhile and to where, then where both are
    ["change", "editor", 120, 120, 700],
    ["resize", "preview", 760, 160, 760],
    // A change comes from the text area: the preview moving itself does not undo its move.
    ["change", "preview", 760, 0, 0],
  ] as const)(
    "once the maps are built again after a %s, follows the %s scrolled to %d meanwhile: %d, %d",
    async (reason, side, top, editorAt, previewAt) => {
      const { sync, textArea, preview } = setup();
      await ready(sync);
      sync.requestRebuild(reason);
      await userScroll(side === "editor" ? textArea : preview, top);
      await scheduler.advance(250);
      await scheduler.frame();
      await scheduler.advance(250);
      await scheduler.frame();
      await scheduler.frame();
      expect(sync.ready).toBe(true);
      expect([textArea.scrollTop, preview.scrollTop]).toEqual([editorAt, previewAt]);
    },
  );

  it.each([
    // the side scrolled last and to where, the preview's blocks after the resize,
    // where the narrower text area's layout puts it (null: not narrower), then where both are
    ["editor", 120, PREVIEW_TOPS.map((top, i) => (i >= 3 ? top + 100 : top)), null, 120, 800],
    ["preview", 760, [0, 300, 350, 700, 860, 1100], null, 135, 760],
    ["preview", 760, PREVIEW_TOPS, 150, 160, 760],
  ] as const)(
    "after a resize that lays a side out anew, the other is brought to the %s scrolled last to %d",
    async (side, top, reflowed, laidOutAt, editorAt, previewAt) => {
      const { sync, textArea, preview, root } = setup();
      let width = 300;
      Object.defineProperty(textArea, "clientWidth", { configurable: true, get: () => width });
      // The blocks move with the layout, not with a change of the page.
      const tops = [...PREVIEW_TOPS];
      Array.from(root.children).forEach((block, i) => {
        block.getBoundingClientRect = () => ({ top: tops[i] - preview.scrollTop }) as DOMRect;
      });
      await ready(sync);
      await userScroll(side === "editor" ? textArea : preview, top);
      await scheduler.runFrames(2);
      tops.splice(0, tops.length, ...reflowed);
      if (laidOutAt !== null) {
        width = 200;
        textArea.scrollTop = laidOutAt;
        await scheduler.frame();
      }
      window.dispatchEvent(new Event("resize"));
      await scheduler.advance(120);
      await scheduler.runFrames(3);
      expect([textArea.scrollTop, preview.scrollTop]).toEqual([editorAt, previewAt]);
    },
  );

  it("abandons a running measurement when a newer request comes", async () => {
    const long = Array.from({ length: 1500 }, (_, i) => `# ${i}`).join("\n");
    const { sync, root, preview } = setup(long, [0, 300]);
    let open!: () => void;
    scheduler.gate = new Promise((resolve) => (open = resolve));
    sync.requestRebuild("document");
    await scheduler.frame(); // measuring, held at its first turn
    expect(scheduler.yields).toBe(1);

    sync.setText(TEXT);
    fillBlocks(preview, root, PREVIEW_TOPS);
    sync.requestRebuild("document");
    scheduler.gate = null;
    open();
    await settle();
    expect(scheduler.yields).toBe(1); // the old measurement went no further
    expect(sync.ready).toBe(false);
    await scheduler.frame();
    expect(sync.ready).toBe(true);
    await userScroll(preview, 700);
  });

  it("scrolls in proportion when the body has no blocks", async () => {
    const { textArea, preview, sync } = setup("[a]: https://a\n[b]: https://b");
    await ready(sync);
    await userScroll(textArea, 100);
    expect(preview.scrollTop).toBe(500);
  });

  it("scrolls the editor to its bottom when the preview reaches its bottom", async () => {
    const { textArea, preview, sync } = setup();
    await ready(sync);
    await userScroll(preview, 1000);
    expect(textArea.scrollTop).toBe(200);
  });

  it("numbers the preview's blocks when it measures", async () => {
    const { root, sync } = setup();
    await ready(sync);
    expect(Array.from(root.children, (el) => el.getAttribute(BLOCK_INDEX_ATTR))).toEqual(["0", "1", "2", "3", "4", "5"]);
  });

  it("measures the preview's content once it appears", async () => {
    const textArea = makeTextArea(scheduler, 20, 200);
    const { container, root } = makePreview(scheduler, PREVIEW_TOPS, 1300, 300);
    root.remove();
    document.body.append(container);
    sync = new SplitScrollSync({ textArea, preview: container, scheduler });
    sync.setText(TEXT);
    await ready(sync);
    await userScroll(textArea, 120);
    expect(container.scrollTop).toBe(600); // in proportion: nothing to pair with yet

    container.append(root); // the preview's code has loaded
    await settle();
    expect(sync.ready).toBe(false);
    await scheduler.advance(120);
    await scheduler.frame();
    expect(sync.ready).toBe(true);
    await scheduler.runFrames(2);
    await userScroll(textArea, 40);
    expect(container.scrollTop).toBe(300);
  });

  it("rebuilds when the window is resized, without size observation", async () => {
    const { sync } = setup();
    await ready(sync);
    window.dispatchEvent(new Event("resize"));
    expect(sync.ready).toBe(false);
    await scheduler.advance(120);
    await scheduler.frame();
    expect(sync.ready).toBe(true);
  });

  function withFakeResizeObserver() {
    const observers: { callback: ResizeObserverCallback; targets: Element[] }[] = [];
    class FakeResizeObserver {
      targets: Element[] = [];
      constructor(public callback: ResizeObserverCallback) {
        observers.push(this);
      }
      observe(target: Element) {
        this.targets.push(target);
      }
      unobserve(target: Element) {
        this.targets = this.targets.filter((t) => t !== target);
      }
      disconnect() {
        this.targets = [];
      }
    }
    const original = window.ResizeObserver;
    window.ResizeObserver = FakeResizeObserver as unknown as typeof ResizeObserver;
    const area = document.createElement("div");
    const textArea = makeTextArea(scheduler, 20, 200);
    const { container, root } = makePreview(scheduler, PREVIEW_TOPS, 1300, 300);
    area.append(textArea, container);
    document.body.append(area);
    sync = new SplitScrollSync({ textArea, preview: container, area, scheduler });
    sync.setText(TEXT);
    const observer = observers[0];
    const report = (target: Element, width: number, height: number) =>
      observer.callback([{ target, contentRect: { width, height } } as ResizeObserverEntry], observer as never);
    return { observer, report, area, textArea, container, root, restore: () => (window.ResizeObserver = original) };
  }

  it.each([
    ["the editor area", "area"],
    ["the text area", "textArea"],
    ["the preview container", "container"],
  ] as const)("rebuilds when %s changes size, not when first observed", async (_name, which) => {
    const fake = withFakeResizeObserver();
    try {
      expect(fake.observer.targets).toEqual([fake.area, fake.textArea, fake.container, fake.root]);
      for (const target of fake.observer.targets) fake.report(target, 100, 100);
      await ready(sync!);
      fake.report(fake[which], 100, 100);
      expect(sync!.ready).toBe(true);
      fake.report(fake[which], 100, 180);
      expect(sync!.ready).toBe(false);
      await scheduler.advance(120);
      await scheduler.frame();
      expect(sync!.ready).toBe(true);

      sync!.dispose();
      expect(fake.observer.targets).toEqual([]);
    } finally {
      fake.restore();
    }
  });

  it("pairs the preview again at once when only its content changes, from the text area measured before", async () => {
    const fake = withFakeResizeObserver();
    try {
      for (const target of fake.observer.targets) fake.report(target, 100, 100);
      await ready(sync!);
      const measure = vi.spyOn(SourceMirror.prototype, "measure");
      const moved = PREVIEW_TOPS.map((top, i) => (i >= 3 ? top + 100 : top));
      fillBlocks(fake.container, fake.root, moved);
      await settle(); // the preview's change is seen
      expect(sync!.ready).toBe(true);
      await userScroll(fake.textArea, 120);
      expect(fake.container.scrollTop).toBe(800);

      fake.report(fake.root, 100, 180); // then it grows: still no wait
      expect(sync!.ready).toBe(true);
      expect(measure).not.toHaveBeenCalled();
      expect(scheduler.pendingTimers).toBe(0);
      measure.mockRestore();
    } finally {
      fake.restore();
    }
  });

  it("brings the preview again to the text area's place when its content changes after the text area moved it", async () => {
    const fake = withFakeResizeObserver();
    try {
      for (const target of fake.observer.targets) fake.report(target, 100, 100);
      await ready(sync!);
      await userScroll(fake.textArea, 120);
      expect(fake.container.scrollTop).toBe(700);
      // The pieces it landed among turn out taller than their stand-ins.
      fillBlocks(fake.container, fake.root, PREVIEW_TOPS.map((top, i) => (i >= 3 ? top + 100 : top)));
      await settle();
      await scheduler.frame();
      expect(fake.container.scrollTop).toBe(800);
      await scheduler.frame();
      await scheduler.frame();
      // Content the preview scrolled to itself leaves the text area where it is.
      await userScroll(fake.container, 300);
      expect(fake.textArea.scrollTop).toBe(40);
      fillBlocks(fake.container, fake.root, PREVIEW_TOPS);
      await settle();
      await scheduler.frame();
      expect([fake.textArea.scrollTop, fake.container.scrollTop]).toEqual([40, 300]);
    } finally {
      fake.restore();
    }
  });

  it("waits for a running rebuild when the preview changes meanwhile", async () => {
    const { sync, root, preview } = setup();
    sync.requestRebuild("change");
    fillBlocks(preview, root, PREVIEW_TOPS.map((top) => top + 10));
    await settle();
    expect(sync.ready).toBe(false);
    await scheduler.frame();
    await scheduler.advance(0);
    await scheduler.advance(250);
    await scheduler.frame();
    expect(sync.ready).toBe(true);
  });

  it("stops everything when disposed", async () => {
    const { textArea, preview, sync } = setup();
    await ready(sync);
    textArea.scrollTop = 120;
    await scheduler.frame();
    sync.requestRebuild("change");
    sync.dispose();
    expect(sync.ready).toBe(false);
    expect(scheduler.pendingTimers).toBe(0);
    expect(scheduler.pendingFrames).toBe(0);
    const before = preview.scrollTop;
    await userScroll(textArea, 0);
    await userScroll(preview, 1000);
    expect(preview.scrollTop).toBe(1000);
    expect(textArea.scrollTop).toBe(0);
    expect(before).toBe(700);
    sync.requestRebuild("document");
    await scheduler.frame();
    expect(sync.ready).toBe(false);
  });
});
