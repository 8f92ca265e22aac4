import { cutSourceLines, splitBlocksAt, type SourceBlock } from "./blocks";
import { continuedLines, measurePreviewOffsets, SourceMirror } from "./measure";
import { buildScrollMap, mapScroll, type ScrollMap } from "./scrollMap";
import { nextTask } from "../ui/nextTask";

export type Side = "editor" | "preview";

/**
 * Why the maps are rebuilt: another document was opened (at once), the text
 * or a layout setting changed (after 250 ms of quiet from the frame that
 * shows the change: drawing a key in a long note may take longer than
 * that), or something was resized (after 120 ms).
 */
export type RebuildReason = "document" | "change" | "resize";

const REBUILD_DELAY_MS: Record<RebuildReason, number> = { document: 0, change: 250, resize: 120 };

/** The preview's content root: its direct children are the rendered blocks. */
export const CONTENT_ROOT_SELECTOR = ".font-body";

export interface Scheduler {
  requestFrame(callback: () => void): number;
  cancelFrame(handle: number): void;
  setTimer(callback: () => void, ms: number): number;
  clearTimer(handle: number): void;
  yieldToPage(): Promise<void>;
}

export interface SplitScrollSyncOptions {
  /** The body's text area. */
  textArea: HTMLTextAreaElement;
  /** The preview's scroll container. */
  preview: HTMLElement;
  /** The whole editor area; its size changes rebuild the maps too. */
  area?: HTMLElement | null;
  scheduler?: Partial<Scheduler>;
}

const defaultScheduler: Scheduler = {
  requestFrame: (callback) => window.requestAnimationFrame(callback),
  cancelFrame: (handle) => window.cancelAnimationFrame(handle),
  setTimer: (callback, ms) => window.setTimeout(callback, ms),
  clearTimer: (handle) => window.clearTimeout(handle),
  yieldToPage: nextTask,
};

/**
 * Keeps the split view's text area and preview scrolled to the same block.
 * Exists only while the split view is shown with synchronisation on: create
 * it then, feed it the body with `setText` and rebuild requests, and dispose
 * of it when the view leaves the split mode or synchronisation is switched off.
 */
export class SplitScrollSync {
  private readonly textArea: HTMLTextAreaElement;
  private readonly preview: HTMLElement;
  private readonly area: HTMLElement | null;
  private readonly scheduler: Scheduler;
  private readonly mirror: SourceMirror;

  private text = "";
  // The last finished measurement of the text area's side, kept so that a
  // change of the preview alone is paired again without measuring it anew.
  private source: { text: string; starts: number[]; offsets: number[] } | null = null;
  private maps: { toPreview: ScrollMap; toEditor: ScrollMap } | null = null;
  private driver: Side | null = null;
  // The sides to follow once the maps are built again: those scrolled while
  // there were none, and the text area after a change of the text. The text
  // area keeps its caret in view after a paste or an undo, and that scroll
  // lands just before or just after the maps are dropped. The preview moves
  // itself meanwhile too, as its pieces change height, so the text area is
  // the one followed when both moved.
  private readonly unfollowed = new Set<Side>();
  // A side that changes width wraps its lines anew and shows others at its
  // top without a scroll of its own (the settings panel opening beside the
  // editor, the window resized): unless a side was scrolled meanwhile, the
  // one scrolled last keeps its place once the maps are built again, and the
  // other is brought to it.
  private resized = false;
  // Each side's width when the maps were built.
  private widths: Record<Side, number> | null = null;
  // The side whose scroll was followed last.
  private lastDriver: Side | null = null;
  private disposed = false;

  private rebuildTimer: number | null = null;
  private rebuildFrame: number | null = null;
  private measurement: { cancelled: boolean } | null = null;

  private stepFrame: number | null = null;
  private stepSide: Side | null = null;
  // Steps asked for per side; the lock is kept while a newer one is pending.
  private readonly stepRequests: Record<Side, number> = { editor: 0, preview: 0 };
  private readonly releaseFrames = new Set<number>();

  private readonly resizeObserver: ResizeObserver | null = null;
  private readonly mutationObserver: MutationObserver | null = null;
  private readonly sizes = new WeakMap<Element, string>();
  private contentRoot: Element | null = null;

  private readonly onEditorScroll = () => this.scrolled("editor");
  private readonly onPreviewScroll = () => this.scrolled("preview");
  private readonly onWindowResize = () => this.requestRebuild("resize");

  constructor(options: SplitScrollSyncOptions) {
    this.textArea = options.textArea;
    this.preview = options.preview;
    this.area = options.area ?? null;
    this.scheduler = { ...defaultScheduler, ...options.scheduler };
    this.mirror = new SourceMirror(this.textArea);

    this.textArea.addEventListener("scroll", this.onEditorScroll, { passive: true });
    this.preview.addEventListener("scroll", this.onPreviewScroll, { passive: true });

    const view = this.preview.ownerDocument.defaultView;
    if (view && typeof view.ResizeObserver === "function") {
      this.resizeObserver = new view.ResizeObserver((entries) => this.onResize(entries));
      for (const el of [this.area, this.textArea, this.preview]) if (el) this.resizeObserver.observe(el);
    } else {
      view?.addEventListener("resize", this.onWindowResize);
    }
    if (view && typeof view.MutationObserver === "function") {
      // The preview loads on first use and may replace its root; a new root
      // has to be observed and measured.
      this.mutationObserver = new view.MutationObserver(() => {
        if (!this.checkContentRoot()) this.previewChanged();
      });
      this.mutationObserver.observe(this.preview, { childList: true, subtree: true });
    }
    this.checkContentRoot(false);
  }

  /** The body text the text area shows. Takes effect with the next rebuild. */
  setText(text: string): void {
    this.text = text;
  }

  /** Drops the maps and measures again after the reason's delay. */
  requestRebuild(reason: RebuildReason): void {
    if (this.disposed) return;
    this.maps = null;
    if (reason === "change") this.unfollowed.add("editor");
    if (reason === "resize") this.resized = true;
    this.cancelRebuild();
    const delay = REBUILD_DELAY_MS[reason];
    const onFrame = () => {
      this.rebuildFrame = null;
      void this.rebuild();
    };
    const wait = () => {
      this.rebuildTimer = this.scheduler.setTimer(() => {
        this.rebuildTimer = null;
        this.rebuildFrame = this.scheduler.requestFrame(onFrame);
      }, delay);
    };
    if (delay === 0) {
      this.rebuildFrame = this.scheduler.requestFrame(onFrame);
    } else if (reason === "change") {
      // A task queued from a frame runs once that frame is drawn.
      this.rebuildFrame = this.scheduler.requestFrame(() => {
        this.rebuildFrame = null;
        this.rebuildTimer = this.scheduler.setTimer(wait, 0);
      });
    } else {
      wait();
    }
  }

  /** Whether maps are in force (a rebuild has finished since the last change). */
  get ready(): boolean {
    return this.maps !== null;
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.maps = null;
    this.driver = null;
    this.cancelRebuild();
    if (this.stepFrame !== null) this.scheduler.cancelFrame(this.stepFrame);
    this.stepFrame = null;
    for (const handle of this.releaseFrames) this.scheduler.cancelFrame(handle);
    this.releaseFrames.clear();
    this.textArea.removeEventListener("scroll", this.onEditorScroll);
    this.preview.removeEventListener("scroll", this.onPreviewScroll);
    this.preview.ownerDocument.defaultView?.removeEventListener("resize", this.onWindowResize);
    this.resizeObserver?.disconnect();
    this.mutationObserver?.disconnect();
    this.mirror.dispose();
  }

  private cancelRebuild() {
    if (this.rebuildTimer !== null) this.scheduler.clearTimer(this.rebuildTimer);
    if (this.rebuildFrame !== null) this.scheduler.cancelFrame(this.rebuildFrame);
    this.rebuildTimer = null;
    this.rebuildFrame = null;
    if (this.measurement) this.measurement.cancelled = true;
    this.measurement = null;
  }

  private async rebuild() {
    const token = { cancelled: false };
    this.measurement = token;
    const control = { yieldToPage: () => this.scheduler.yieldToPage(), isCancelled: () => token.cancelled };
    const text = this.text;
    let blocks: readonly SourceBlock[] = [];
    // A long list the preview cut into pieces is paired piece by piece.
    const cut = (lines: readonly string[]) =>
      (blocks = splitBlocksAt(cutSourceLines(lines), continuedLines(this.contentRoot)));
    const editorOffsets = await this.mirror.measure(text, control, cut);
    if (token.cancelled || this.disposed || editorOffsets === null) return;
    this.measurement = null;
    this.source = { text, starts: blocks.map((b) => b.start), offsets: editorOffsets };
    this.buildMaps(this.source);
    const side = this.unfollowed.has("editor")
      ? "editor"
      : this.unfollowed.has("preview")
        ? "preview"
        : this.resized
          ? (this.lastDriver ?? "editor")
          : null;
    this.unfollowed.clear();
    this.resized = false;
    if (side !== null) this.follow(side);
  }

  private buildMaps(source: { starts: number[]; offsets: number[] }) {
    const editorOffsets = source.offsets;
    const previewOffsets = measurePreviewOffsets(this.preview, this.contentRoot, source.starts);
    const maxEditor = Math.max(0, this.textArea.scrollHeight - this.textArea.clientHeight);
    const maxPreview = Math.max(0, this.preview.scrollHeight - this.preview.clientHeight);
    this.maps = {
      toPreview: buildScrollMap(editorOffsets, previewOffsets, maxEditor, maxPreview),
      toEditor: buildScrollMap(previewOffsets, editorOffsets, maxPreview, maxEditor),
    };
    this.widths = { editor: this.textArea.clientWidth, preview: this.preview.clientWidth };
  }

  // A side laid out at another width moves its scroll position itself (the
  // engine keeps it within the new height); that is not the user's scroll,
  // and the other side is not brought to it.
  private scrolled(side: Side) {
    const el = side === "editor" ? this.textArea : this.preview;
    if (this.widths !== null && el.clientWidth !== this.widths[side]) {
      this.resized = true;
      if (this.maps) this.requestRebuild("resize");
      return;
    }
    this.follow(side);
  }

  // The preview's content changed (a long note's preview shows other pieces
  // as it scrolls) while the text and the text area did not: the maps are
  // rebuilt at once from the source side measured before, before the next
  // scroll event can use stale ones. Answers whether it did.
  private previewChanged(): boolean {
    const source = this.source;
    if (this.disposed || !this.maps || !source || source.text !== this.text) return false;
    this.buildMaps(source);
    // A preview brought far by the text area lands among pieces it had only
    // estimated; once they are laid out, it is brought to the right place.
    if (this.lastDriver === "editor") this.follow("editor");
    return true;
  }

  private follow(side: Side) {
    if (!this.maps) {
      this.unfollowed.add(side);
      return;
    }
    // The other side's own scroll event, caused by our step, lands here too.
    if (this.driver !== null && this.driver !== side) return;
    this.driver = side;
    this.lastDriver = side;
    this.stepSide = side;
    this.stepRequests[side] += 1;
    if (this.stepFrame === null) this.stepFrame = this.scheduler.requestFrame(() => this.step());
  }

  private step() {
    this.stepFrame = null;
    const side = this.stepSide;
    if (side === null || this.driver !== side) return;
    if (this.maps) {
      const [from, to, map] =
        side === "editor"
          ? [this.textArea, this.preview, this.maps.toPreview]
          : [this.preview, this.textArea, this.maps.toEditor];
      to.scrollTop = mapScroll(map, from.scrollTop);
    } else {
      this.unfollowed.add(side);
    }
    const count = this.stepRequests[side];
    const first = this.scheduler.requestFrame(() => {
      this.releaseFrames.delete(first);
      const second = this.scheduler.requestFrame(() => {
        this.releaseFrames.delete(second);
        if (this.stepRequests[side] === count && this.driver === side) this.driver = null;
      });
      this.releaseFrames.add(second);
    });
    this.releaseFrames.add(first);
  }

  private onResize(entries: ResizeObserverEntry[]) {
    let changed = false;
    let onlyContent = true;
    for (const entry of entries) {
      const size = `${entry.contentRect.width}x${entry.contentRect.height}`;
      const before = this.sizes.get(entry.target);
      this.sizes.set(entry.target, size);
      // The first report after observing is the current size, not a change.
      if (before !== undefined && before !== size) {
        changed = true;
        if (entry.target !== this.contentRoot) onlyContent = false;
      }
    }
    // The content alone growing or shrinking moves no line of the text area.
    if (changed && !(onlyContent && this.previewChanged())) this.requestRebuild("resize");
  }

  /** Follows a replaced content root; answers whether it was replaced. */
  private checkContentRoot(rebuildOnChange = true): boolean {
    const root = this.preview.querySelector(CONTENT_ROOT_SELECTOR);
    if (root === this.contentRoot) return false;
    if (this.contentRoot) this.resizeObserver?.unobserve(this.contentRoot);
    this.contentRoot = root;
    if (root) this.resizeObserver?.observe(root);
    if (rebuildOnChange) this.requestRebuild("resize");
    return true;
  }
}
