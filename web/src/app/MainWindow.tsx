import { useT } from "../i18n";

/**
 * The main window's frame, empty for now: the sidebar's empty list and the
 * editor's empty hint in the language in force.
 */
export function MainWindow() {
  const t = useT();
  return (
    <div className="app-surface-frame noise-bg relative flex h-full overflow-hidden border border-paper-deep/70 bg-cloud">
      <aside className="flex w-[280px] shrink-0 flex-col border-r border-paper-deep/60 bg-paper/60">
        <div className="flex h-11 items-center px-4 font-display text-[13px] text-ink">青简</div>
        <div className="px-4 py-2 font-mono text-[11px] text-ink-faint" data-testid="note-count">
          {t("common.noteCount", "{{count}} 篇笔记", { count: 0 })}
        </div>
        <p className="px-4 py-6 text-center text-[12px] text-ink-ghost" data-testid="sidebar-empty">
          {t("main.search.empty", "还没有笔记")}
        </p>
      </aside>
      <main className="flex flex-1 items-center justify-center">
        <p className="text-[13px] text-ink-ghost" data-testid="editor-empty">
          {t("main.editor.emptyHint", "选择或新建一篇笔记")}
        </p>
      </main>
    </div>
  );
}
