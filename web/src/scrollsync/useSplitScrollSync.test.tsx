import { act, useCallback, useState } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useSplitScrollSync } from "./useSplitScrollSync";
import { FakeScheduler, makeScrollable, stubMarkerLayout } from "./testing";
import { render, type Rendered } from "../testing/render";

const TEXT = "# One\n\npara\n\n# Two\n\npara\n\n# Three\n\n\n\n\n\n\n\n\n\n\n";
const PREVIEW_TOPS = [0, 300, 350, 700, 760, 1100];

let scheduler: FakeScheduler;
let restoreMarkers: () => void;
let restoreRects: () => void;
let mounted: Rendered | undefined;
let setProps: (props: HostProps) => void;

beforeEach(() => {
  scheduler = new FakeScheduler();
  restoreMarkers = stubMarkerLayout();
  const original = HTMLElement.prototype.getBoundingClientRect;
  HTMLElement.prototype.getBoundingClientRect = function (this: HTMLElement) {
    const top = this.dataset.top;
    if (top === undefined) return original.call(this);
    return { top: Number(top) - this.closest<HTMLElement>("[data-preview]")!.scrollTop } as DOMRect;
  };
  restoreRects = () => {
    HTMLElement.prototype.getBoundingClientRect = original;
  };
});
afterEach(() => {
  mounted?.unmount();
  mounted = undefined;
  restoreMarkers();
  restoreRects();
});

interface HostProps {
  enabled: boolean;
  text: string;
  documentKey: string | null;
  fontSize: number;
}

function Host({ enabled, text, documentKey, fontSize }: HostProps) {
  const [textArea, setTextArea] = useState<HTMLTextAreaElement | null>(null);
  const [preview, setPreview] = useState<HTMLElement | null>(null);
  const textAreaRef = useCallback((el: HTMLTextAreaElement | null) => {
    if (el) makeScrollable(el, scheduler, 400, 200);
    setTextArea(el);
  }, []);
  const previewRef = useCallback((el: HTMLDivElement | null) => {
    if (el) makeScrollable(el, scheduler, 1300, 300);
    setPreview(el);
  }, []);
  useSplitScrollSync({ enabled, textArea, preview, text, documentKey, layout: [fontSize], scheduler });
  return (
    <div>
      <textarea ref={textAreaRef} value={text} readOnly />
      <div ref={previewRef} data-preview="">
        <div className="font-body">
          {PREVIEW_TOPS.map((top) => (
            <p key={top} data-top={top} />
          ))}
        </div>
      </div>
    </div>
  );
}

/** Lets a test change the host's inputs the way its parent would. */
function Harness(initial: HostProps) {
  const [props, set] = useState(initial);
  setProps = set;
  return <Host {...props} />;
}

function show(props: HostProps) {
  mounted = render(<Harness {...props} />);
}

async function change(props: HostProps) {
  await act(async () => setProps(props));
}

const base: HostProps = { enabled: true, text: TEXT, documentKey: "a", fontSize: 14 };

async function following(container: HTMLElement): Promise<boolean> {
  const textArea = container.querySelector("textarea")!;
  const preview = container.querySelector<HTMLElement>("[data-preview]")!;
  await act(async () => {
    await scheduler.runFrames(3); // let any lock from an earlier step go
    textArea.scrollTop = textArea.scrollTop === 40 ? 120 : 40;
    await scheduler.runFrames(2);
  });
  const expected = textArea.scrollTop === 40 ? 300 : 700;
  return preview.scrollTop === expected;
}

// The frame that shows a change: a text's wait starts once it is drawn.
async function drawn() {
  await act(async () => {
    await scheduler.runFrames(1);
    await scheduler.advance(0);
  });
}

async function wait(ms: number) {
  await act(async () => {
    await scheduler.advance(ms);
  });
}

describe("useSplitScrollSync", () => {
  it("is in force from the first frame of a newly shown document", async () => {
    show(base);
    expect(await following(mounted!.container)).toBe(true);
  });

  it.each<[string, Partial<HostProps>, number]>([
    ["typing", { text: `${TEXT}x` }, 250],
    ["a layout setting", { fontSize: 16 }, 250],
    ["another document", { documentKey: "b" }, 0],
  ])("after %s it rebuilds %d ms later", async (_name, changed, delay) => {
    show(base);
    await change({ ...base, ...changed });
    if (delay > 0) {
      await drawn();
      await wait(delay - 1);
      expect(await following(mounted!.container)).toBe(false);
      await wait(1);
    }
    expect(await following(mounted!.container)).toBe(true);
  });

  it("stops when switched off and comes back 250 ms after being switched on", async () => {
    show(base);
    await change({ ...base, enabled: false });
    expect(scheduler.pendingTimers).toBe(0);
    expect(await following(mounted!.container)).toBe(false);

    await change(base);
    await drawn();
    await wait(249);
    expect(await following(mounted!.container)).toBe(false);
    await wait(1);
    expect(await following(mounted!.container)).toBe(true);
  });
});
