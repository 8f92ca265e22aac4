import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { CONFIG_CHANGED, configGet, type AppConfig } from "../app/config";
import { listen, readClipboardText, writeClipboardText } from "../bridge";
import { useT, type TranslationKey } from "../i18n";
import { usePlacedPopup } from "./placePopup";
import { dispatchSurfaceAction, type SurfaceAction } from "./surfaceAction";
import { useDismiss } from "./useDismiss";

type MenuKind = "tile" | "edit";
type EditAction = "cut" | "copy" | "paste" | "selectAll";

interface MenuState {
  x: number;
  y: number;
  hasSelection: boolean;
  kind: MenuKind;
  target: HTMLElement | null;
  /** The field's selection when the menu opened. */
  range: [number, number];
  closing: boolean;
}

const MENU_EXIT_MS = 150;

type TextField = HTMLTextAreaElement | HTMLInputElement;

function isTextField(el: Element | null): el is TextField {
  return el instanceof HTMLTextAreaElement || el instanceof HTMLInputElement;
}

function fieldSelection(el: TextField): [number, number] {
  try {
    return [el.selectionStart ?? 0, el.selectionEnd ?? 0];
  } catch {
    return [0, 0]; // input kinds without a text selection
  }
}

// Through the element's own value setter, so React's change tracking sees it.
function setFieldValue(el: TextField, value: string, caret: number): void {
  const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, "value")?.set?.call(el, value);
  try {
    el.setSelectionRange(caret, caret);
  } catch {
    // no caret in this input kind
  }
  el.dispatchEvent(new Event("input", { bubbles: true }));
}

function editableOf(target: EventTarget | null): HTMLElement | null {
  const el = target instanceof Element ? (target instanceof HTMLElement ? target : target.parentElement) : null;
  if (!el) return null;
  if (isTextField(el) || el.isContentEditable) return el;
  return null;
}

/**
 * Runs an edit item on the remembered element; false when the clipboard
 * failed. A field acts on the selection it had when the menu opened: WebKit
 * collapses it when the right button is released, and again when it focuses
 * the field.
 */
async function runEdit(action: EditAction, el: HTMLElement, [s, e]: [number, number]): Promise<boolean> {
  if (!isTextField(el)) {
    el.focus();
    if (typeof document.execCommand === "function") document.execCommand(action);
    return true;
  }
  el.focus();
  try {
    el.setSelectionRange(s, e);
  } catch {
    // no selection in this input kind
  }
  const selected = el.value.slice(s, e);
  try {
    switch (action) {
      case "copy":
        if (selected) await writeClipboardText(selected);
        return true;
      case "cut":
        if (selected) await writeClipboardText(selected);
        setFieldValue(el, el.value.slice(0, s) + el.value.slice(e), s);
        return true;
      case "paste": {
        const text = await readClipboardText();
        setFieldValue(el, el.value.slice(0, s) + text + el.value.slice(e), s + text.length);
        return true;
      }
      case "selectAll":
        el.select();
        return true;
    }
  } catch {
    return false;
  }
}

interface Item {
  key: TranslationKey;
  fallback: string;
  shortcut?: string;
  danger?: boolean;
  enabled: boolean;
  run: () => void;
}

function MenuItem({ item }: { item: Item }) {
  const t = useT();
  const tone = !item.enabled
    ? "text-ink-ghost/40 cursor-default"
    : item.danger
      ? "text-red-400 hover:bg-danger-bg hover:text-red-500"
      : "text-ink-soft hover:bg-bamboo-mist/60 hover:text-bamboo";
  return (
    <button
      type="button"
      role="menuitem"
      disabled={!item.enabled}
      onClick={item.run}
      className={`flex w-full items-center justify-between gap-6 px-3 py-1.5 text-left text-[12px] transition-colors ${tone}`}
    >
      <span>{t(item.key, item.fallback)}</span>
      {item.shortcut && <span className="font-mono text-[10px] text-ink-ghost/60">{item.shortcut}</span>}
    </button>
  );
}

/**
 * Wraps a view: suppresses the system context menu everywhere, offers the edit
 * menu in editable fields and the tile menu inside `data-context-menu="tile"`.
 */
export function ContextMenuProvider({ children }: { children: ReactNode }) {
  const [menu, setMenu] = useState<MenuState | null>(null);
  const tileCtrlClose = useRef(true);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => {
    let alive = true;
    configGet()
      .then((c) => {
        if (alive) tileCtrlClose.current = c?.tileCtrlClose !== false;
      })
      .catch(() => {});
    const un = listen<AppConfig>(CONFIG_CHANGED, ({ payload }) => {
      if (payload && typeof payload === "object") tileCtrlClose.current = payload.tileCtrlClose !== false;
    });
    return () => {
      alive = false;
      un.then((stop) => stop()).catch(() => {});
    };
  }, []);

  const close = useCallback(() => {
    setMenu((m) => (m && !m.closing ? { ...m, closing: true } : m));
    clearTimeout(closeTimer.current);
    closeTimer.current = setTimeout(() => setMenu(null), MENU_EXIT_MS);
  }, []);

  useEffect(() => {
    const onContextMenu = (e: MouseEvent) => {
      const target = e.target instanceof Element ? e.target : null;
      const editable = editableOf(e.target);
      const inTile = !!target?.closest('[data-context-menu="tile"]');
      e.preventDefault();
      if (!editable && !inTile) return;
      if (inTile && e.ctrlKey && tileCtrlClose.current) {
        dispatchSurfaceAction("close");
        return;
      }
      let selected = "";
      let range: [number, number] = [0, 0];
      if (editable && isTextField(editable)) {
        range = fieldSelection(editable);
        selected = editable.value.slice(...range);
      } else {
        selected = document.getSelection()?.toString() ?? "";
      }
      clearTimeout(closeTimer.current);
      setMenu({
        x: e.clientX,
        y: e.clientY,
        hasSelection: selected !== "",
        kind: inTile ? "tile" : "edit",
        target: inTile ? null : editable,
        range,
        closing: false,
      });
    };
    document.addEventListener("contextmenu", onContextMenu);
    return () => document.removeEventListener("contextmenu", onContextMenu);
  }, []);

  const open = menu !== null;
  useDismiss(open, close);

  useEffect(() => () => clearTimeout(closeTimer.current), []);

  const point = menu ? { x: menu.x, y: menu.y } : null;
  const [ref, at] = usePlacedPopup<HTMLDivElement>(point, menu?.kind);

  let items: (Item | "separator")[] = [];
  if (menu?.kind === "edit") {
    const el = menu.target;
    const edit = (action: EditAction) => () => {
      if (!el) return close();
      void runEdit(action, el, menu.range).then((ok) => ok && close());
    };
    items = [
      { key: "contextMenu.edit.cut", fallback: "剪切", shortcut: "Ctrl+X", enabled: menu.hasSelection, run: edit("cut") },
      { key: "contextMenu.edit.copy", fallback: "复制", shortcut: "Ctrl+C", enabled: menu.hasSelection, run: edit("copy") },
      { key: "contextMenu.edit.paste", fallback: "粘贴", shortcut: "Ctrl+V", enabled: true, run: edit("paste") },
      "separator",
      { key: "contextMenu.edit.selectAll", fallback: "全选", shortcut: "Ctrl+A", enabled: true, run: edit("selectAll") },
    ];
  } else if (menu?.kind === "tile") {
    const tile = (action: SurfaceAction) => () => {
      dispatchSurfaceAction(action);
      close();
    };
    items = [
      { key: "contextMenu.tile.copy", fallback: "复制", enabled: true, run: tile("copy") },
      { key: "contextMenu.tile.save", fallback: "保存", enabled: true, run: tile("save") },
      { key: "contextMenu.tile.switchToPad", fallback: "转为小窗", enabled: true, run: tile("switchToPad") },
      { key: "contextMenu.tile.close", fallback: "取消钉屏", danger: true, enabled: true, run: tile("close") },
    ];
  }

  return (
    <>
      {children}
      {menu && at && (
        <div
          ref={ref}
          role="menu"
          data-context-menu-kind={menu.kind}
          onMouseDown={(e) => e.stopPropagation()}
          onContextMenu={(e) => e.preventDefault()}
          className={`fixed z-[9999] max-h-[calc(100vh-8px)] max-w-[calc(100vw-8px)] min-w-[152px] overflow-y-auto rounded-lg border border-paper-deep/50 bg-cloud/95 py-[6px] backdrop-blur-[8px] ${
            menu.closing ? "animate-menu-exit" : "animate-menu-enter"
          }`}
          style={{ left: at.x, top: at.y }}
        >
          {items.map((item, i) =>
            item === "separator" ? (
              <div key={`sep-${i}`} role="separator" className="mx-2 my-1 h-px bg-paper-deep/40" />
            ) : (
              <MenuItem key={item.key} item={item} />
            ),
          )}
        </div>
      )}
    </>
  );
}
