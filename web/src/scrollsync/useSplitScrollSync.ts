import { useEffect, useRef, useState } from "react";
import { SplitScrollSync, type Scheduler } from "./SplitScrollSync";

export interface SplitScrollSyncInput {
  /** The split view is shown and `splitScrollSync` is on. */
  enabled: boolean;
  /** The body's text area. */
  textArea: HTMLTextAreaElement | null;
  /** The preview's scroll container (it holds `MarkdownPreview`). */
  preview: HTMLElement | null;
  /** The editor area holding both columns. */
  area?: HTMLElement | null;
  /** The body text the text area shows. */
  text: string;
  /** The selected document (note id or file path); a change rebuilds at once. */
  documentKey: string | null;
  /** Settings that move blocks: font size, raw HTML, split ratio. */
  layout?: readonly unknown[];
  scheduler?: Partial<Scheduler>;
}

const NOTHING_REQUESTED = Symbol("nothing requested");

/**
 * Couples the split view's text area and preview. Pass the elements through
 * state (callback refs), so that re-created columns are picked up.
 */
export function useSplitScrollSync({
  enabled,
  textArea,
  preview,
  area = null,
  text,
  documentKey,
  layout = [],
  scheduler,
}: SplitScrollSyncInput): void {
  const [sync, setSync] = useState<SplitScrollSync | null>(null);
  const lastDocument = useRef<string | null | typeof NOTHING_REQUESTED>(NOTHING_REQUESTED);
  const schedulerRef = useRef(scheduler);
  schedulerRef.current = scheduler;

  useEffect(() => {
    if (!enabled || !textArea || !preview) return;
    const created = new SplitScrollSync({ textArea, preview, area, scheduler: schedulerRef.current });
    setSync(created);
    return () => {
      created.dispose();
      setSync(null);
    };
  }, [enabled, textArea, preview, area]);

  useEffect(() => {
    if (!sync) return;
    sync.setText(text);
    const documentChanged = lastDocument.current !== documentKey;
    lastDocument.current = documentKey;
    sync.requestRebuild(documentChanged ? "document" : "change");
  }, [sync, text, documentKey, ...layout]);
}
