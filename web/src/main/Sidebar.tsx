import { memo, useCallback, useMemo, useRef, useState, type DragEvent, type MouseEvent } from "react";
import { useT } from "../i18n";
import { CloseIcon, SearchField, useDismiss, useRowWindow, windowed } from "../ui";
import { ChevronIcon, FileIcon, FolderIcon, FolderPlusIcon, ImportIcon, PlusIcon } from "../notes/icons";
import {
  CategoryMenu,
  MENU_EXIT_MS,
  NoteMenu,
  type CategoryMenuState,
  type NoteMenuState,
} from "./menus";
import {
  displayTitle,
  filterNotes,
  regroupNotes,
  shortDate,
  shortTime,
  type ExternalFile,
  type Grouping,
  type NoteGroup,
  type NoteSummary,
} from "../notes/model";
import type { MainStore } from "./store";

const NOTE_DRAG_TYPE = "text/plain";

interface SidebarProps {
  store: MainStore;
  notes: NoteSummary[];
  categories: string[];
  collapsed: ReadonlySet<string>;
  selectedId: string | null;
  loading: boolean;
  externalFiles: readonly ExternalFile[];
}

/** null: no drag over a group; "" the uncategorised group; else a category. */
type DropTarget = string | null;

// The list as one column of items, which the row window draws only near
// the visible part. Headers (and what stands above the groups) are always
// drawn: there are few, and each group keeps its element for drops.
type Item =
  | { kind: "lead"; key: string }
  | { kind: "header"; key: string }
  | { kind: "folder-empty"; key: string }
  | { kind: "note"; key: string; note: NoteSummary };

interface Layout {
  items: Item[];
  /** Per named group: its header's index and its rows' range. */
  named: { group: NoteGroup; header: number; from: number; to: number }[];
  loose: { from: number; to: number };
}

// A summary that did not change keeps its item, and so its key: the row
// window then sees the same key objects and compares ten thousand of them
// without reading their text.
const noteItems = new WeakMap<NoteSummary, Item>();

function itemOf(note: NoteSummary): Item {
  let item = noteItems.get(note);
  if (!item) noteItems.set(note, (item = { kind: "note", key: `n:${note.id}`, note }));
  return item;
}

function layOut(groups: NoteGroup[], collapsed: ReadonlySet<string>): Layout {
  const items: Item[] = [{ kind: "lead", key: "lead" }];
  const named: Layout["named"] = [];
  const rows = (notes: NoteSummary[]) => {
    for (const note of notes) items.push(itemOf(note));
  };
  for (const group of groups) {
    if (group.category === "") continue;
    const header = items.length;
    items.push({ kind: "header", key: `h:${group.category}` });
    const from = items.length;
    if (!collapsed.has(group.category)) {
      if (group.notes.length === 0) items.push({ kind: "folder-empty", key: `e:${group.category}` });
      else rows(group.notes);
    }
    named.push({ group, header, from, to: items.length });
  }
  const from = items.length;
  rows(groups.find((g) => g.category === "")?.notes ?? []);
  return { items, named, loose: { from, to: items.length } };
}

const ESTIMATE = { lead: 0, header: 32, "folder-empty": 30, note: 84 } as const;

export const Sidebar = memo(function Sidebar({
  store,
  notes,
  categories,
  collapsed,
  selectedId,
  loading,
  externalFiles,
}: SidebarProps) {
  const t = useT();
  const untitled = t("common.untitledNote", "无标题笔记");
  const [search, setSearch] = useState("");
  const [dropTarget, setDropTarget] = useState<DropTarget>(null);
  const [newCategory, setNewCategory] = useState<string | null>(null);
  const [renaming, setRenaming] = useState<{ category: string; text: string } | null>(null);
  const [noteMenu, setNoteMenu] = useState<NoteMenuState | null>(null);
  const [categoryMenu, setCategoryMenu] = useState<CategoryMenuState | null>(null);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const newCategoryInput = useRef<HTMLInputElement | null>(null);
  const scroller = useRef<HTMLDivElement | null>(null);

  const filtered = useMemo(() => filterNotes(notes, search, untitled), [notes, search, untitled]);
  const grouping = useRef<Grouping | null>(null);
  const groups = useMemo(() => {
    grouping.current = regroupNotes(grouping.current, filtered, categories);
    return grouping.current.groups;
  }, [filtered, categories]);
  const layout = useMemo(() => layOut(groups, collapsed), [groups, collapsed]);
  // Stable while the items are: the window lays out every item again when these change.
  const keyOf = useCallback((i: number) => layout.items[i].key, [layout]);
  const estimate = useCallback((i: number) => ESTIMATE[layout.items[i].kind], [layout]);
  const win = useRowWindow({ count: layout.items.length, scroller, keyOf, estimate });
  const searching = search.trim() !== "";

  const closeMenus = useCallback(() => {
    setNoteMenu((m) => (m ? { ...m, closing: true } : m));
    setCategoryMenu((m) => (m ? { ...m, closing: true } : m));
    clearTimeout(closeTimer.current);
    closeTimer.current = setTimeout(() => {
      setNoteMenu(null);
      setCategoryMenu(null);
    }, MENU_EXIT_MS);
  }, []);
  useDismiss(noteMenu !== null || categoryMenu !== null, closeMenus);

  // Stable, so that a row whose note did not change is not drawn again.
  const openNoteMenu = useCallback((e: MouseEvent, noteId: string) => {
    e.preventDefault();
    clearTimeout(closeTimer.current);
    setCategoryMenu(null);
    setNoteMenu({ point: { x: e.clientX, y: e.clientY }, noteId, page: "main", closing: false });
  }, []);
  const openNote = useCallback((id: string) => void store.switchTo(id), [store]);
  const openCategoryMenu = (e: MouseEvent, category: string) => {
    e.preventDefault();
    clearTimeout(closeTimer.current);
    setNoteMenu(null);
    setCategoryMenu({ point: { x: e.clientX, y: e.clientY }, category, page: "main", closing: false, hoverSuppressed: false });
  };

  // ---- drag and drop ----
  const dropProps = (target: string) => ({
    "data-drop-target": dropTarget === target ? "" : undefined,
    onDragOver: (e: DragEvent) => {
      if (!e.dataTransfer.types.includes(NOTE_DRAG_TYPE)) return;
      e.preventDefault();
      e.stopPropagation();
      e.dataTransfer.dropEffect = "move";
      if (dropTarget !== target) setDropTarget(target);
    },
    onDragLeave: (e: DragEvent) => {
      if (!(e.currentTarget as Node).contains(e.relatedTarget as Node | null)) {
        setDropTarget((d) => (d === target ? null : d));
      }
    },
    onDrop: (e: DragEvent) => {
      e.preventDefault();
      e.stopPropagation();
      setDropTarget(null);
      // Text dragged out of the editor carries the same type; only a row's id moves a note.
      const id = e.dataTransfer.getData(NOTE_DRAG_TYPE);
      if (notes.some((n) => n.id === id)) void store.moveNote(id, target);
    },
  });

  // ---- categories ----
  const createCategory = async () => {
    const text = newCategory ?? "";
    if (!text.trim()) {
      setNewCategory(null);
      return;
    }
    if (await store.createCategory(text)) setNewCategory(null);
  };
  const onNewCategoryButton = () => {
    if (newCategory === null) {
      setNewCategory("");
      requestAnimationFrame(() => newCategoryInput.current?.focus());
    } else void createCategory();
  };
  const finishRename = async () => {
    if (!renaming) return;
    if (await store.renameCategory(renaming.category, renaming.text)) setRenaming(null);
  };

  // The rows of items from..to near the visible part, with spacers for the
  // rest. The measured wrapper takes the index, so a row whose note stayed
  // the same is not drawn again when others move.
  const noteRows = (from: number, to: number) =>
    windowed(win, from, to, (i) => {
      const item = layout.items[i];
      if (item.kind !== "note") return null;
      const n = item.note;
      return (
        <div key={item.key} data-index={i} ref={win.measure} className="py-0.5">
          <NoteRow note={n} untitled={untitled} selected={n.id === selectedId} onOpen={openNote} onMenu={openNoteMenu} />
        </div>
      );
    });

  return (
    <div className="flex h-full min-w-0 flex-col" data-testid="sidebar">
      <div className="px-3 pt-2 pb-2">
        <SearchField
          testId="search"
          value={search}
          onChange={setSearch}
          placeholder={t("main.sidebar.searchPlaceholder", "搜索笔记…")}
          clearLabel={t("main.sidebar.clearSearch", "清空搜索")}
          className="h-8 gap-2 rounded-lg border border-paper-deep/50 px-2.5"
        />
        <button
          type="button"
          data-testid="new-note"
          onClick={() => void store.newNote()}
          className="mt-2 flex h-8 w-full items-center justify-center gap-1.5 rounded-lg bg-bamboo text-[12.5px] font-medium text-white transition-colors hover:bg-bamboo-light"
        >
          <PlusIcon size={13} />
          {t("main.sidebar.newNote", "新建笔记")}
        </button>
        <button
          type="button"
          data-testid="import-markdown"
          onClick={() => void store.importMarkdown()}
          className="mt-1.5 flex h-8 w-full items-center justify-center gap-1.5 rounded-lg border border-paper-deep/60 text-[12px] text-ink-soft transition-colors hover:bg-paper-warm"
        >
          <ImportIcon size={13} />
          {t("main.sidebar.importMarkdown", "导入 Markdown")}
        </button>
      </div>
      <div className="flex h-7 items-center justify-between px-4">
        <span className="font-mono text-[10.5px] text-ink-faint" data-testid="note-count">
          {t("common.noteCount", "{{count}} 篇笔记", { count: filtered.length })}
          {externalFiles.length > 0 &&
            ` · ${t("common.externalFileCount", "{{count}} 个外部文件", { count: externalFiles.length })}`}
        </span>
        <button
          type="button"
          data-testid="new-category"
          title={t("main.category.new", "新建分类")}
          aria-label={t("main.category.new", "新建分类")}
          onMouseDown={(e) => e.preventDefault()}
          onClick={onNewCategoryButton}
          className="flex h-6 w-6 items-center justify-center rounded-md text-ink-faint transition-colors hover:bg-paper-warm hover:text-bamboo"
        >
          <FolderPlusIcon size={14} />
        </button>
      </div>
      {newCategory !== null && (
        <div className="px-3 pb-1">
          <input
            ref={newCategoryInput}
            autoFocus
            data-testid="new-category-input"
            value={newCategory}
            placeholder={t("main.category.placeholder", "输入分类名…")}
            onChange={(e) => setNewCategory(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                void createCategory();
              } else if (e.key === "Escape") {
                e.preventDefault();
                setNewCategory(null);
              }
            }}
            onBlur={() => void createCategory()}
            className="h-7 w-full rounded-md border border-bamboo/40 bg-cloud px-2 text-[12px] text-ink-soft"
          />
        </div>
      )}
      <div
        ref={scroller}
        className="flex min-h-0 flex-1 flex-col overflow-y-auto px-2 pb-3 [contain:strict] [overflow-anchor:none]"
        data-testid="note-list"
      >
        <div data-index={0} ref={win.measure}>
        {externalFiles.length > 0 && (
          <div className="pb-1" data-testid="external-files">
            <div className="flex h-7 items-center px-2 text-[11px] tracking-wide text-ink-faint">
              {t("main.externalFiles.title", "外部文件")}
            </div>
            {externalFiles.map((f) => (
              <ExternalFileRow key={f.id} file={f} selected={f.id === selectedId} store={store} />
            ))}
          </div>
        )}
        {!loading && filtered.length === 0 && externalFiles.length === 0 && (
          <p className="px-3 py-6 text-center text-[12px] text-ink-ghost" data-testid="sidebar-empty">
            {searching ? t("main.search.noResults", "没有匹配的笔记") : t("main.search.empty", "还没有笔记")}
          </p>
        )}
        </div>
        {layout.named.map(({ group: g, header, from, to }) => {
          const open = !collapsed.has(g.category);
          const isRenaming = renaming?.category === g.category;
          return (
            <div
              key={g.category}
              data-category={g.category}
              className={`mb-0.5 rounded-lg transition-colors ${dropTarget === g.category ? "bg-bamboo-mist/70" : ""}`}
              {...dropProps(g.category)}
            >
              <div
                role="button"
                data-index={header}
                ref={win.measure}
                data-testid="category-header"
                onClick={() => store.toggleCollapsed(g.category)}
                onContextMenu={(e) => openCategoryMenu(e, g.category)}
                className="flex h-8 cursor-default items-center gap-1.5 rounded-lg px-2 text-[12.5px] text-ink-soft hover:bg-paper-warm"
              >
                <ChevronIcon
                  size={12}
                  className={`shrink-0 text-ink-faint transition-transform duration-200 ${open ? "rotate-90" : ""}`}
                />
                <FolderIcon size={13} className="shrink-0 text-ink-faint" />
                {isRenaming ? (
                  <input
                    autoFocus
                    data-testid="rename-input"
                    value={renaming.text}
                    onClick={(e) => e.stopPropagation()}
                    onChange={(e) => setRenaming({ category: g.category, text: e.target.value })}
                    onKeyDown={(e) => {
                      e.stopPropagation();
                      if (e.key === "Enter") {
                        e.preventDefault();
                        void finishRename();
                      } else if (e.key === "Escape") {
                        e.preventDefault();
                        setRenaming(null);
                      }
                    }}
                    onBlur={() => void finishRename()}
                    className="h-6 min-w-0 flex-1 rounded border border-bamboo/40 bg-cloud px-1.5 text-[12px]"
                  />
                ) : (
                  <span className="min-w-0 flex-1 truncate" data-testid="category-name">
                    {g.category}
                  </span>
                )}
                <span className="font-mono text-[10px] text-ink-ghost" data-testid="category-count">
                  {g.notes.length}
                </span>
              </div>
              <div className={`category-body ${open ? "expanded" : ""}`}>
                <div className="category-body-inner">
                  {open &&
                    (g.notes.length === 0 ? (
                      <p data-index={from} ref={win.measure} className="py-1.5 pl-9 text-[11.5px] text-ink-ghost">
                        {t("main.category.emptyFolder", "空文件夹")}
                      </p>
                    ) : (
                      <div className="pl-3">{noteRows(from, to)}</div>
                    ))}
                </div>
              </div>
            </div>
          );
        })}
        <div
          data-testid="uncategorized"
          className={`min-h-12 flex-1 rounded-lg transition-colors ${dropTarget === "" ? "bg-bamboo-mist/70" : ""}`}
          {...dropProps("")}
        >
          {noteRows(layout.loose.from, layout.loose.to)}
        </div>
      </div>
      {noteMenu && (
        <NoteMenu
          menu={noteMenu}
          categories={categories}
          onPage={(page) => setNoteMenu((m) => (m ? { ...m, page } : m))}
          onExport={() => {
            const id = noteMenu.noteId;
            closeMenus();
            void store.exportNote(id);
          }}
          onMove={(category) => {
            const id = noteMenu.noteId;
            closeMenus();
            void store.moveNote(id, category);
          }}
          onDelete={() => {
            const id = noteMenu.noteId;
            closeMenus();
            void store.deleteNote(id);
          }}
        />
      )}
      {categoryMenu && (
        <CategoryMenu
          menu={categoryMenu}
          onPointerActive={() =>
            categoryMenu.hoverSuppressed && setCategoryMenu((m) => (m ? { ...m, hoverSuppressed: false } : m))
          }
          onRename={() => {
            setRenaming({ category: categoryMenu.category, text: categoryMenu.category });
            closeMenus();
          }}
          onAskDelete={() => {
            (document.activeElement as HTMLElement | null)?.blur?.();
            setCategoryMenu((m) => (m ? { ...m, page: "confirm", hoverSuppressed: true } : m));
          }}
          onCancelDelete={() => {
            (document.activeElement as HTMLElement | null)?.blur?.();
            setCategoryMenu((m) => (m ? { ...m, page: "main", hoverSuppressed: true } : m));
          }}
          onConfirmDelete={() => {
            const name = categoryMenu.category;
            closeMenus();
            void store.deleteCategory(name);
          }}
        />
      )}
    </div>
  );
});

const NoteRow = memo(function NoteRow({
  note,
  untitled,
  selected,
  onOpen,
  onMenu,
}: {
  note: NoteSummary;
  untitled: string;
  selected: boolean;
  onOpen: (id: string) => void;
  onMenu: (e: MouseEvent, id: string) => void;
}) {
  const t = useT();
  return (
    <div
      role="button"
      draggable
      data-testid="note-row"
      data-note-id={note.id}
      data-selected={selected ? "" : undefined}
      onClick={() => onOpen(note.id)}
      onContextMenu={(e) => onMenu(e, note.id)}
      onDragStart={(e) => {
        e.dataTransfer.setData(NOTE_DRAG_TYPE, note.id);
        e.dataTransfer.effectAllowed = "move";
      }}
      className={`relative cursor-default rounded-lg px-3 py-2 transition-colors ${
        selected ? "bg-bamboo-mist" : "hover:bg-paper-warm"
      }`}
    >
      {selected && <span className="absolute top-3 bottom-3 left-0 w-[3px] rounded-full bg-bamboo" />}
      <div className="flex items-baseline justify-between gap-2">
        <span
          className={`min-w-0 flex-1 truncate font-display text-[13px] ${selected ? "text-bamboo" : "text-ink"}`}
          data-testid="note-title"
        >
          {displayTitle(note, untitled)}
        </span>
        <span className="shrink-0 font-mono text-[10px] text-ink-ghost">{shortDate(note.updatedAt)}</span>
      </div>
      <p className="mt-0.5 line-clamp-2 text-[11.5px] leading-snug break-words text-ink-faint">
        {note.preview || t("common.blankNote", "空白笔记")}
      </p>
      <div className="mt-1 font-mono text-[10px] text-ink-ghost">
        {shortTime(note.updatedAt)} · {t("common.wordCount", "{{count}} 字", { count: note.wordCount })}
      </div>
    </div>
  );
});

function ExternalFileRow({ file, selected, store }: { file: ExternalFile; selected: boolean; store: MainStore }) {
  const t = useT();
  const removeLabel = t("main.externalFiles.remove", "从列表移除");
  return (
    <div
      role="button"
      data-testid="external-file-row"
      data-path={file.filePath}
      data-selected={selected ? "" : undefined}
      onClick={() => void store.selectExternal(file.id)}
      className={`group relative my-0.5 cursor-default rounded-lg px-3 py-2 transition-colors ${
        selected ? "bg-bamboo-mist" : "hover:bg-paper-warm"
      }`}
    >
      {selected && <span className="absolute top-3 bottom-3 left-0 w-[3px] rounded-full bg-bamboo" />}
      <div className="flex items-center gap-1.5">
        <FileIcon size={13} className={`shrink-0 ${selected ? "text-bamboo" : "text-ink-faint"}`} />
        <span
          className={`min-w-0 flex-1 truncate font-display text-[13px] ${selected ? "text-bamboo" : "text-ink"}`}
          data-testid="external-file-title"
        >
          {file.title}
        </span>
        <button
          type="button"
          data-testid="external-file-remove"
          title={removeLabel}
          aria-label={removeLabel}
          onClick={(e) => {
            e.stopPropagation();
            void store.removeExternal(file.id);
          }}
          className="shrink-0 rounded p-0.5 text-ink-ghost opacity-0 transition-opacity group-hover:opacity-100 hover:text-ink-soft focus-visible:opacity-100"
        >
          <CloseIcon size={11} />
        </button>
      </div>
      <p className="mt-0.5 line-clamp-2 font-mono text-[10px] leading-snug break-all text-ink-ghost" data-testid="external-file-path">
        {file.filePath}
      </p>
    </div>
  );
}
