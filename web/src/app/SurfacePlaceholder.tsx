import { useT } from "../i18n";

/** Stands in for the notepad and tile surface: names the mode and the note. */
export function SurfacePlaceholder({ mode, noteId }: { mode: "pad" | "tile"; noteId?: string }) {
  const t = useT();
  return (
    <div
      className="app-surface-frame noise-bg flex h-full flex-col items-center justify-center gap-1 border border-paper-deep/70 bg-cloud"
      data-context-menu={mode === "tile" ? "tile" : undefined}
      data-surface-mode={mode}
    >
      <span className="font-display text-[13px] text-ink-soft">
        {mode === "tile" ? "tile" : "notepad"}
      </span>
      <span className="font-mono text-[10px] text-ink-faint" data-testid="surface-note-id">
        {noteId ?? t("notepad.status.empty", "空")}
      </span>
    </div>
  );
}
