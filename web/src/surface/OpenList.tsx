import { memo, useCallback, useMemo, useRef, useState } from "react";
import { useT } from "../i18n";
import { displayTitle, filterNotes, shortDate, type NoteSummary } from "../notes/model";
import { ExternalIcon } from "../notes/icons";
import { SearchField, useRowWindow, windowed } from "../ui";

export interface OpenListProps {
  notes: readonly NoteSummary[];
  onOpen: (id: string) => void;
  onOpenInEditor: (id: string) => void;
}

/** The pad's second tab: the stored notes, searchable, to open one here or in the editor. */
export function OpenList({ notes, onOpen, onOpenInEditor }: OpenListProps) {
  const t = useT();
  const [search, setSearch] = useState("");
  const untitled = t("common.untitledNote", "无标题笔记");
  const shown = useMemo(() => filterNotes(notes, search, untitled), [notes, search, untitled]);
  const scroller = useRef<HTMLDivElement | null>(null);
  // Stable while the list is: the window lays out every row again when it changes.
  const keyOf = useCallback((i: number) => shown[i].id, [shown]);
  const win = useRowWindow({ count: shown.length, scroller, keyOf, estimate: rowHeight });

  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <SearchField
        testId="surface-search"
        clearTestId="surface-search-clear"
        value={search}
        onChange={setSearch}
        placeholder={t("notepad.search.placeholder", "搜索笔记…")}
        clearLabel={t("notepad.search.clear", "清空搜索")}
        className="mx-3 mt-2 h-7 shrink-0 gap-1.5 rounded-md px-2"
        textClassName="text-[12px]"
        iconSize={12}
      />
      <div
        ref={scroller}
        data-testid="surface-list"
        className="scrollbar-hidden min-h-0 flex-1 overflow-y-auto px-1.5 py-1.5 [overflow-anchor:none]"
      >
        {shown.length === 0 ? (
          <div data-testid="surface-list-empty" className="px-3 py-6 text-center text-[12px] text-ink-ghost">
            {notes.length === 0
              ? t("notepad.emptyState", "还没有可打开的笔记")
              : t("notepad.search.noResults", "没有匹配的笔记")}
          </div>
        ) : (
          windowed(win, 0, shown.length, (i) => (
            <div key={shown[i].id} data-index={i} ref={win.measure}>
              <OpenRow note={shown[i]} untitled={untitled} onOpen={onOpen} onOpenInEditor={onOpenInEditor} />
            </div>
          ))
        )}
      </div>
    </div>
  );
}

// Two lines of text and the paddings; measured anyway, this only guides the
// first layout.
const rowHeight = () => 44;

const OpenRow = memo(function OpenRow({
  note,
  untitled,
  onOpen,
  onOpenInEditor,
}: {
  note: NoteSummary;
  untitled: string;
  onOpen: (id: string) => void;
  onOpenInEditor: (id: string) => void;
}) {
  const t = useT();
  return (
    <div
      role="button"
      tabIndex={0}
      data-testid="surface-note-row"
      data-note-id={note.id}
      onClick={() => onOpen(note.id)}
      onKeyDown={(e) => {
        if (e.key === "Enter") onOpen(note.id);
      }}
      className="group relative cursor-pointer rounded-md px-2.5 py-1.5 transition-colors hover:bg-paper-warm/70"
    >
      <div className="flex items-baseline justify-between gap-2">
        <span className="min-w-0 truncate text-[12.5px] font-medium text-ink-soft">
          {displayTitle(note, untitled)}
        </span>
        <span className="shrink-0 font-mono text-[10px] text-ink-ghost group-hover:invisible">
          {shortDate(note.updatedAt)}
        </span>
      </div>
      <div className="truncate text-[11px] text-ink-faint">
        {note.preview?.trim() ? note.preview : t("common.blankNote", "空白笔记")}
      </div>
      <button
        type="button"
        data-testid="surface-open-in-editor"
        title={t("notepad.tooltip.openInEditor", "在编辑器中打开")}
        aria-label={t("notepad.tooltip.openInEditor", "在编辑器中打开")}
        onClick={(e) => {
          e.stopPropagation();
          onOpenInEditor(note.id);
        }}
        className="absolute top-1.5 right-2 hidden rounded p-0.5 text-ink-ghost transition-colors group-hover:block hover:text-bamboo"
      >
        <ExternalIcon size={12} />
      </button>
    </div>
  );
});
