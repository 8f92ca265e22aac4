import { cutSourceBlocks, splitLines } from "./blocks";

export const LINES_PER_SLICE = 500;
export const MARKERS_PER_SLICE = 64;
export const BLOCK_INDEX_ATTR = "data-block-index";
export const MARKER_ATTR = "data-scroll-sync-marker";

export interface MeasureControl {
  /** Gives the page a turn between slices of work. */
  yieldToPage(): Promise<void>;
  isCancelled(): boolean;
}

// Everything that decides where the text area wraps its lines.
const COPIED_STYLES = [
  "font",
  "font-size",
  "font-family",
  "font-weight",
  "font-style",
  "line-height",
  "letter-spacing",
  "word-spacing",
  "word-break",
  "overflow-wrap",
  "word-wrap",
  "tab-size",
  "padding-top",
  "padding-right",
  "padding-bottom",
  "padding-left",
  "border-top-width",
  "border-right-width",
  "border-bottom-width",
  "border-left-width",
  "border-top-style",
  "border-right-style",
  "border-bottom-style",
  "border-left-style",
] as const;

const px = (value: string) => {
  const n = parseFloat(value);
  return Number.isFinite(n) ? n : 0;
};

/**
 * The top of every source block inside the text area's scrolled content, in
 * pixels, measured on an invisible copy that wraps lines the same way.
 * Answers null when cancelled.
 */
export async function measureSourceOffsets(
  textArea: HTMLTextAreaElement,
  text: string,
  control: MeasureControl,
): Promise<number[] | null> {
  const blocks = cutSourceBlocks(text);
  if (blocks.length === 0) return [];
  const lines = splitLines(text);
  const doc = textArea.ownerDocument;
  const style = doc.defaultView!.getComputedStyle(textArea);

  const copy = doc.createElement("div");
  copy.setAttribute("aria-hidden", "true");
  for (const name of COPIED_STYLES) copy.style.setProperty(name, style.getPropertyValue(name));
  // The text area's scroll bar narrows the lines it wraps; the copy has none.
  const scrollBar = Math.max(
    0,
    textArea.offsetWidth - textArea.clientWidth - px(style.borderLeftWidth) - px(style.borderRightWidth),
  );
  if (scrollBar > 0) copy.style.paddingRight = `${px(style.paddingRight) + scrollBar}px`;
  const width = style.width === "auto" || style.width === "" ? `${textArea.clientWidth}px` : style.width;
  Object.assign(copy.style, {
    position: "fixed",
    top: "-100000px",
    left: "-100000px",
    visibility: "hidden",
    width,
    height: "auto",
    margin: "0",
    boxSizing: style.boxSizing,
    whiteSpace: "pre-wrap",
    overflow: "hidden",
    pointerEvents: "none",
  } satisfies Partial<CSSStyleDeclaration>);

  const markers: HTMLElement[] = [];
  let pending = "";
  let nextBlock = 0;
  for (let i = 0; i < lines.length; i += 1) {
    if (nextBlock < blocks.length && blocks[nextBlock].start === i) {
      if (pending) copy.append(pending);
      pending = "";
      const marker = doc.createElement("span");
      marker.setAttribute(MARKER_ATTR, "");
      marker.style.cssText =
        "display:inline-block;width:0;height:0;line-height:0;font-size:0;vertical-align:top";
      copy.append(marker);
      markers.push(marker);
      nextBlock += 1;
    }
    pending += i < lines.length - 1 ? `${lines[i]}\n` : lines[i];
    if ((i + 1) % LINES_PER_SLICE === 0) {
      await control.yieldToPage();
      if (control.isCancelled()) return null;
    }
  }
  if (pending) copy.append(pending);

  const paddingTop = px(style.paddingTop);
  doc.body.append(copy);
  try {
    const offsets: number[] = [];
    for (let i = 0; i < markers.length; i += 1) {
      offsets.push(Math.max(0, markers[i].offsetTop - paddingTop));
      if ((i + 1) % MARKERS_PER_SLICE === 0) {
        await control.yieldToPage();
        if (control.isCancelled()) return null;
      }
    }
    return offsets;
  } finally {
    copy.remove();
  }
}

/**
 * The top of every top-level preview block inside the container's scrolled
 * content. Numbers the blocks first, so the pairing can be seen in the page.
 */
export function measurePreviewOffsets(container: HTMLElement, contentRoot: Element | null): number[] {
  if (!contentRoot) return [];
  const children = Array.from(contentRoot.children);
  children.forEach((child, index) => child.setAttribute(BLOCK_INDEX_ATTR, String(index)));
  const base = container.scrollTop - container.getBoundingClientRect().top - container.clientTop;
  const offsets: number[] = new Array(children.length).fill(0);
  for (const child of children) {
    const index = Number(child.getAttribute(BLOCK_INDEX_ATTR));
    if (!Number.isInteger(index) || index < 0 || index >= offsets.length) continue;
    offsets[index] = Math.max(0, base + child.getBoundingClientRect().top);
  }
  return offsets;
}
