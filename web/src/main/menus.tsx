// The sidebar's own popups: the note menu and the category menu.
import { forwardRef, useCallback, useRef, type ReactNode } from "react";
import { useT } from "../i18n";
import { useKeyboardInside, usePlacedPopup, useQuestionKeys, type Point } from "../ui";
import { BackIcon } from "../notes/icons";

export const MENU_EXIT_MS = 150;

interface PopupProps {
  point: Point;
  minWidth: number;
  /** A change of page (or of what the page lists) places the popup again. */
  placeKey: unknown;
  closing: boolean;
  hoverSuppressed?: boolean;
  onPointerActive?: () => void;
  testId: string;
  children: ReactNode;
}

export function PopupMenu({ point, minWidth, placeKey, closing, hoverSuppressed, onPointerActive, testId, children }: PopupProps) {
  const [place, at] = usePlacedPopup<HTMLDivElement>(point, placeKey);
  const box = useRef<HTMLDivElement | null>(null);
  const ref = useCallback(
    (el: HTMLDivElement | null) => {
      box.current = el;
      place(el);
    },
    [place],
  );
  useKeyboardInside(box);
  return (
    <div
      ref={ref}
      role="menu"
      data-testid={testId}
      data-hover-suppressed={hoverSuppressed ? "" : undefined}
      className={`popup-menu fixed z-[9999] overflow-y-auto rounded-lg border border-paper-deep/50 bg-cloud/95 py-1.5 shadow-[0_8px_24px_var(--color-shadow-deep)] backdrop-blur-[8px] ${
        closing ? "animate-menu-exit" : "animate-menu-enter"
      }`}
      style={{
        left: at?.x ?? point.x,
        top: at?.y ?? point.y,
        minWidth,
        maxWidth: "calc(100vw - 8px)",
        maxHeight: "calc(100vh - 8px)",
      }}
      // A press inside a menu never reaches the page's closing listener.
      onMouseDown={(e) => {
        e.stopPropagation();
        onPointerActive?.();
      }}
      onMouseMove={onPointerActive}
      onContextMenu={(e) => e.preventDefault()}
    >
      {children}
    </div>
  );
}

export const MenuItem = forwardRef<HTMLButtonElement, { children: ReactNode; danger?: boolean; onClick: () => void }>(
  function MenuItem({ children, danger, onClick }, ref) {
    return (
      <button
        ref={ref}
        type="button"
        role="menuitem"
        onClick={onClick}
        className={`flex w-full items-center gap-2 px-3 py-1.5 text-left text-[12px] transition-colors ${
          danger
            ? "text-red-400 hover:bg-danger-bg hover:text-red-500 focus:bg-danger-bg"
            : "text-ink-soft hover:bg-bamboo-mist/60 hover:text-bamboo focus:bg-bamboo-mist/60"
        }`}
      >
        {children}
      </button>
    );
  },
);

export const MenuSeparator = () => <div role="separator" className="mx-2 my-1 h-px bg-paper-deep/40" />;

export interface NoteMenuState {
  point: Point;
  noteId: string;
  page: "main" | "move";
  closing: boolean;
}

export function NoteMenu({
  menu,
  categories,
  onPage,
  onExport,
  onMove,
  onDelete,
}: {
  menu: NoteMenuState;
  categories: readonly string[];
  onPage: (page: "main" | "move") => void;
  onExport: () => void;
  onMove: (category: string) => void;
  onDelete: () => void;
}) {
  const t = useT();
  return (
    <PopupMenu
      point={menu.point}
      minWidth={168}
      placeKey={`${menu.page}:${categories.length}`}
      closing={menu.closing}
      testId="note-menu"
    >
      {menu.page === "main" ? (
        <div key="main" className="animate-menu-slide-right">
          <MenuItem onClick={onExport}>{t("noteMenu.export", "导出 Markdown")}</MenuItem>
          <MenuSeparator />
          <MenuItem onClick={() => onPage("move")}>{t("noteMenu.moveToCategory", "移动到分类…")}</MenuItem>
          <MenuSeparator />
          <MenuItem danger onClick={onDelete}>
            {t("noteMenu.delete", "删除笔记")}
          </MenuItem>
        </div>
      ) : (
        <div key="move" className="animate-menu-slide-left">
          <MenuItem onClick={() => onPage("main")}>
            <BackIcon size={12} />
            {t("common.back", "返回")}
          </MenuItem>
          <MenuSeparator />
          <MenuItem onClick={() => onMove("")}>{t("main.category.uncategorized", "未分类")}</MenuItem>
          {categories.map((c) => (
            <MenuItem key={c} onClick={() => onMove(c)}>
              {c}
            </MenuItem>
          ))}
        </div>
      )}
    </PopupMenu>
  );
}

export interface CategoryMenuState {
  point: Point;
  category: string;
  page: "main" | "confirm";
  closing: boolean;
  hoverSuppressed: boolean;
}

export function CategoryMenu({
  menu,
  onRename,
  onAskDelete,
  onConfirmDelete,
  onCancelDelete,
  onPointerActive,
}: {
  menu: CategoryMenuState;
  onRename: () => void;
  onAskDelete: () => void;
  onConfirmDelete: () => void;
  onCancelDelete: () => void;
  onPointerActive: () => void;
}) {
  const t = useT();
  return (
    <PopupMenu
      point={menu.point}
      minWidth={140}
      placeKey={menu.page}
      closing={menu.closing}
      hoverSuppressed={menu.hoverSuppressed}
      onPointerActive={onPointerActive}
      testId="category-menu"
    >
      {menu.page === "main" ? (
        <div key="main">
          <MenuItem onClick={onRename}>{t("main.category.rename", "重命名")}</MenuItem>
          <MenuItem danger onClick={onAskDelete}>
            {t("main.category.delete", "删除分类")}
          </MenuItem>
        </div>
      ) : (
        <DeleteCategoryQuestion category={menu.category} onConfirm={onConfirmDelete} onCancel={onCancelDelete} />
      )}
    </PopupMenu>
  );
}

function DeleteCategoryQuestion({ category, onConfirm, onCancel }: { category: string; onConfirm: () => void; onCancel: () => void }) {
  const t = useT();
  const { box, keep: cancel } = useQuestionKeys<HTMLDivElement, HTMLButtonElement>(onCancel);
  return (
    <div ref={box} className="animate-menu-slide-left px-1" data-testid="category-delete-confirm">
      <p className="px-2 py-1.5 text-[12px] break-words text-ink-soft">
        {t("main.category.confirmDelete", "确认删除「{{category}}」？", { category })}
      </p>
      <MenuItem danger onClick={onConfirm}>
        {t("main.category.confirmDeleteAction", "确认删除")}
      </MenuItem>
      <MenuItem ref={cancel} onClick={onCancel}>
        {t("common.cancel", "取消")}
      </MenuItem>
    </div>
  );
}
