import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type KeyboardEvent,
  type MouseEvent,
  type ReactNode,
} from "react";
import { forgetEditHistory, historyCommandFor } from "../app/editHistory";
import { keepPadInAddress } from "../app/restart";
import { isStandbyWindow } from "../app/viewQuery";
import { keysArrived, startResizeDragging, type ResizeDirection } from "../bridge";
import { useT, type TranslationKey } from "../i18n";
import { useBridgeEvent } from "../notes/events";
import { PinIcon } from "../notes/icons";
import { selectionAfterChange } from "../notes/formatting";
import { useImagePaste } from "../notes/imageHook";
import { textStats } from "../notes/model";
import { CloseIcon, showToast, SURFACE_ACTION_EVENT } from "../ui";
import { OpenList } from "./OpenList";
import { SurfaceStore, type SurfaceMode, type SurfaceState, type SurfaceStatus } from "./store";
import { TileCard } from "./TileCard";
import { tileInk } from "./tileInk";

/** In-page event that switches the surface of this window to a mode. */
export const SURFACE_MODE_EVENT = "tamsel-quirepad:surface-mode";
/** Native event: the window was closed from outside the page. */
export const SURFACE_CLOSE_REQUESTED = "surface://close-requested";

export interface NoteSurfaceProps {
  initialNoteId?: string;
  initialMode?: SurfaceMode;
  initialAutosave?: boolean;
  initialTileColor?: string;
  /** For tests: a store made elsewhere. */
  store?: SurfaceStore;
}

const STATUS_TEXT: Record<SurfaceStatus, [TranslationKey, string]> = {
  empty: ["notepad.status.empty", "空"],
  opened: ["notepad.status.opened", "已打开"],
  saved: ["notepad.status.saved", "已保存"],
  dirty: ["notepad.status.unsaved", "未保存"],
  saveFailed: ["notepad.status.saveFailed", "保存失败"],
  copied: ["notepad.status.copied", "已复制"],
};

const RESIZE_HANDLES: { direction: ResizeDirection; className: string }[] = [
  { direction: "NorthWest", className: "top-0 left-0 size-8 cursor-nwse-resize" },
  { direction: "NorthEast", className: "top-0 right-0 size-5 cursor-nesw-resize" },
  { direction: "SouthWest", className: "bottom-0 left-0 size-8 cursor-nesw-resize" },
  { direction: "SouthEast", className: "bottom-0 right-0 size-5 cursor-nwse-resize" },
];

// Presses on these never move the window; double-clicks on them never edit.
const CONTROLS = "button, input, textarea";
const DOUBLE_CLICK_IGNORED = 'button, input, textarea, select, a, [data-surface-resize-handle="true"]';

function inside(target: EventTarget | null, selector: string): boolean {
  return target instanceof Element && target.closest(selector) !== null;
}

function ResizeHandles() {
  return (
    <>
      {RESIZE_HANDLES.map((h) => (
        <div
          key={h.direction}
          data-surface-resize-handle="true"
          data-resize-direction={h.direction}
          onMouseDown={(e) => {
            e.stopPropagation();
            if (e.button !== 0) return;
            e.preventDefault();
            startResizeDragging(h.direction).catch(() => {});
          }}
          className={`absolute z-[1] ${h.className}`}
        />
      ))}
    </>
  );
}

function HeaderButton({
  label,
  onClick,
  testId,
  children,
}: {
  label: string;
  onClick: () => void;
  testId: string;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      title={label}
      aria-label={label}
      data-testid={testId}
      onClick={onClick}
      className="relative z-[2] flex size-6 items-center justify-center rounded-md text-ink-ghost transition-colors hover:bg-paper-warm hover:text-ink-soft"
    >
      {children}
    </button>
  );
}

function Tab({ active, onClick, testId, children }: { active: boolean; onClick: () => void; testId: string; children: ReactNode }) {
  return (
    <button
      type="button"
      role="tab"
      aria-selected={active}
      data-testid={testId}
      onClick={onClick}
      className={`relative z-[2] border-b-2 py-1 text-[12px] transition-colors ${
        active ? "border-bamboo font-medium text-bamboo" : "border-transparent text-ink-faint hover:text-ink-soft"
      }`}
    >
      {children}
    </button>
  );
}

function PadEditor({ store, state }: { store: SurfaceStore; state: SurfaceState }) {
  const t = useT();
  const titleRef = useRef<HTMLInputElement | null>(null);
  const [body, setBody] = useState<HTMLTextAreaElement | null>(null);
  const images = useImagePaste({
    noteId: state.noteId,
    textArea: body,
    setBody: (text) => store.editBody(text),
    markDirty: () => {},
    ensureNote: () => store.ensureNote(),
    disabled: false,
    onError: (message) => showToast(message, "error"),
    t,
  });

  useEffect(() => {
    if (state.focusBodyKey > 0) body?.focus();
  }, [state.focusBodyKey, body]);

  // A text not typed here (another note, the pool's blank pad, a change
  // saved elsewhere) or a new text area leaves the engine's undo steps
  // before it with nothing to undo: they are let go, not kept for the session.
  const typed = useRef<string | null>(null);
  // Where the caret and the view were in the text last seen here. A text of
  // the same note not typed here (another program's change taken in, a save
  // of another window) puts the caret at the end of the note, where the next
  // key would land and scroll to; it is put back by the text it was in.
  const place = useRef<{ note: string | null; text: string; start: number; end: number; top: number } | null>(null);
  const notePlace = (el: HTMLTextAreaElement) => {
    place.current = { note: state.noteId, text: el.value, start: el.selectionStart, end: el.selectionEnd, top: el.scrollTop };
  };
  useLayoutEffect(() => {
    if (typed.current !== state.body) {
      forgetEditHistory();
      const was = place.current;
      if (body && was && was.note === state.noteId && was.text !== state.body) {
        body.setSelectionRange(...selectionAfterChange(was.text, state.body, was.start, was.end));
        body.scrollTop = was.top;
      }
    }
    typed.current = state.body;
  }, [state.body]);

  const [statusKey, statusText] = STATUS_TEXT[state.status];
  const fontSize = state.settings.fontSize;
  // Counted once per text: a save's states re-render the pad as well.
  const characters = useMemo(() => textStats(state.body).characters, [state.body]);

  const onTitleKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter" || e.key === "ArrowDown") {
      e.preventDefault();
      body?.focus();
    }
  };
  const onBodyKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    const command = historyCommandFor(e);
    if (command) {
      e.preventDefault();
      const field = e.currentTarget;
      if (document.execCommand(command)) {
        typed.current = field.value;
        store.editBody(field.value);
      }
      return;
    }
    if (e.key !== "ArrowUp" || e.shiftKey || e.altKey || e.ctrlKey || e.metaKey) return;
    const field = e.currentTarget;
    const { selectionStart: s, selectionEnd: end } = field;
    if (s !== end || field.value.slice(0, s).includes("\n")) return;
    e.preventDefault();
    titleRef.current?.focus();
  };

  return (
    <>
      <input
        ref={titleRef}
        data-testid="surface-title"
        value={state.title}
        spellCheck={false}
        placeholder={t("notepad.placeholder.title", "标题（可选）")}
        onChange={(e) => store.editTitle(e.target.value)}
        onKeyDown={onTitleKey}
        className="mx-4 mt-3 shrink-0 font-display font-medium text-ink"
        style={{ fontSize }}
      />
      <textarea
        ref={setBody}
        data-testid="surface-body"
        data-tab-indent="true"
        value={state.body}
        spellCheck={false}
        placeholder={t("notepad.placeholder.content", "写点什么……")}
        onChange={(e) => {
          typed.current = e.target.value;
          notePlace(e.target);
          store.editBody(e.target.value);
        }}
        onSelect={(e) => notePlace(e.currentTarget)}
        onScroll={(e) => notePlace(e.currentTarget)}
        onKeyDown={onBodyKey}
        onPaste={images.onPaste}
        onDrop={images.onDrop}
        onDragOver={images.onDragOver}
        className="min-h-0 w-auto flex-1 px-4 py-2 font-body leading-relaxed text-ink-soft"
        style={{ fontSize, tabSize: "var(--tab-indent-size, 2)" }}
      />
      <div className="flex h-9 shrink-0 items-center justify-between border-t border-paper-deep/40 px-3">
        <span data-testid="surface-meta" className="text-[11px] text-ink-ghost">
          {characters} {t("common.wordCountUnit", "字")} ·{" "}
          <span data-testid="surface-status" data-status={state.status}>
            {t(statusKey, statusText)}
          </span>
        </span>
        <div className="flex items-center gap-1.5">
          <button
            type="button"
            data-testid="surface-clear"
            onClick={() => void store.clear()}
            className="rounded-md px-2 py-0.5 text-[11.5px] text-ink-faint transition-colors hover:bg-paper-warm hover:text-ink-soft"
          >
            {t("notepad.button.clear", "清空")}
          </button>
          <button
            type="button"
            data-testid="surface-save"
            onClick={() => void store.manualSave()}
            className="rounded-md bg-bamboo px-2.5 py-0.5 text-[11.5px] text-white transition-colors hover:bg-bamboo-light"
          >
            {t("common.save", "保存")}
          </button>
        </div>
      </div>
    </>
  );
}

/**
 * A quick notepad or a desktop tile: one note in a small window of its own,
 * edited in pad mode and shown as a coloured card in tile mode.
 */
export function NoteSurface({ initialNoteId, initialMode = "pad", initialAutosave = true, initialTileColor, store: given }: NoteSurfaceProps) {
  const t = useT();
  const [store] = useState(
    () =>
      given ??
      new SurfaceStore({
        noteId: initialNoteId,
        mode: initialMode,
        autosave: initialAutosave,
        tileColor: initialTileColor,
        standby: isStandbyWindow(window.location.search),
      }),
  );
  const state = useSyncExternalStore(store.subscribe, store.getState);
  // Stable, so that a reload draws again only the open list's rows whose note changed.
  const openFromList = useCallback((id: string) => void store.openFromList(id), [store]);
  const openInEditor = useCallback((id: string) => void store.openInEditor(id), [store]);

  useBridgeEvent<string>("notepad:activate", (label) => void store.activate(label));
  useBridgeEvent("notes-changed", () => void store.onNotesChanged());
  useBridgeEvent("config-changed", (config) => {
    if (config && typeof config === "object") store.applyConfig(config);
  });
  useBridgeEvent<{ requestId?: unknown; keysGiven?: unknown }>("update://prepare-install", (p) => {
    if (p && typeof p.requestId === "string") {
      const id = p.requestId;
      void keysArrived(p.keysGiven).then(() => store.prepareInstall(id));
    }
  });
  useBridgeEvent<{ requestId?: unknown; keysGiven?: unknown }>(SURFACE_CLOSE_REQUESTED, (p) => {
    if (p && typeof p.requestId === "string") {
      const id = p.requestId;
      void keysArrived(p.keysGiven).then(() => store.closeOnRequest(id));
    }
  });

  useEffect(() => {
    store.resume();
    void store.start();
    return () => store.dispose();
  }, [store]);

  // A pad the engine loads again shows its note, or waits in the pool again.
  const waiting = store.waitsInPool();
  useEffect(() => {
    if (state.mode === "pad" && !store.label.startsWith("tile-")) keepPadInAddress(state.noteId, waiting);
  }, [store, state.mode, state.noteId, waiting]);

  useEffect(() => {
    const onKey = (e: globalThis.KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "s") {
        e.preventDefault();
        void store.manualSave();
      }
    };
    const onAction = (e: Event) => {
      const detail = (e as CustomEvent).detail as { action?: unknown } | null;
      if (detail && typeof detail === "object") store.runAction(detail.action);
    };
    const onMode = (e: Event) => {
      const detail = (e as CustomEvent).detail as { mode?: unknown } | null;
      if (detail && typeof detail === "object") void store.switchMode(detail.mode);
    };
    document.addEventListener("keydown", onKey);
    window.addEventListener(SURFACE_ACTION_EVENT, onAction);
    window.addEventListener(SURFACE_MODE_EVENT, onMode);
    // A tile following the theme changes colour with it, without a reload.
    const themeWatch = new MutationObserver(() => store.onThemeChanged());
    themeWatch.observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme"] });
    return () => {
      document.removeEventListener("keydown", onKey);
      window.removeEventListener(SURFACE_ACTION_EVENT, onAction);
      window.removeEventListener(SURFACE_MODE_EVENT, onMode);
      themeWatch.disconnect();
    };
  }, [store]);

  const follows = state.mode === "tile" && state.settings.doubleClickToEdit;
  useEffect(() => {
    if (!follows) return;
    const onMove = (e: globalThis.MouseEvent) => store.pointerMoved(e.buttons, e.screenX, e.screenY);
    const onUp = () => store.pointerReleased();
    window.addEventListener("mousemove", onMove);
    window.addEventListener("mouseup", onUp);
    return () => {
      window.removeEventListener("mousemove", onMove);
      window.removeEventListener("mouseup", onUp);
      store.pointerReleased();
    };
  }, [follows, store]);

  const pressToMove = (e: MouseEvent) => {
    if (inside(e.target, CONTROLS)) return;
    store.pressToMove({ button: e.button, detail: e.detail, screenX: e.screenX, screenY: e.screenY });
  };

  const animation = state.closing ? "animate-window-exit" : state.entering ? "animate-window-enter" : "";

  if (state.mode === "tile") {
    return (
      <div className={`relative h-full ${animation}`} data-testid="surface" data-surface-mode="tile" data-note-id={store.surfaceNoteId()}>
        <TileCard
          title={state.title}
          body={state.body}
          color={state.tileColor}
          fontSize={state.settings.fontSize}
          renderMarkdown={state.settings.renderMarkdown}
          imageBaseDir={state.imageBaseDir}
          onMouseDown={pressToMove}
          onDoubleClick={(e) => {
            if (inside(e.target, DOUBLE_CLICK_IGNORED)) return;
            if (!store.doubleClickTile()) return;
            e.preventDefault();
            e.stopPropagation();
          }}
        />
        <button
          type="button"
          data-testid="tile-close"
          title="取消钉屏"
          aria-label="取消钉屏"
          onMouseDown={(e) => e.stopPropagation()}
          onClick={() => void store.close()}
          className="absolute top-2 right-2 z-[2] flex size-6 items-center justify-center rounded-full bg-current/5 opacity-40 transition-opacity hover:opacity-80"
          style={{ color: tileInk(state.tileColor) }}
        >
          <CloseIcon size={12} />
        </button>
        <ResizeHandles />
      </div>
    );
  }

  return (
    <div
      data-testid="surface"
      data-surface-mode="pad"
      data-note-id={store.surfaceNoteId()}
      className={`app-surface-frame noise-bg relative flex h-full flex-col overflow-hidden border border-paper-deep/70 bg-cloud shadow-[0_1px_10px_rgba(26,26,24,0.06)] ${animation}`}
    >
      <div
        data-testid="surface-header"
        onMouseDown={pressToMove}
        className="flex h-10 shrink-0 items-center justify-between px-3"
      >
        <div role="tablist" className="flex items-center gap-3">
          <Tab active={state.tab === "new"} onClick={() => void store.clear()} testId="surface-tab-new">
            {state.noteId ? t("notepad.tab.edit", "编辑") : t("notepad.tab.new", "新建")}
          </Tab>
          <Tab active={state.tab === "open"} onClick={() => store.showOpenList()} testId="surface-tab-open">
            {t("notepad.tab.open", "打开")}
          </Tab>
        </div>
        <div className="flex items-center gap-0.5">
          <HeaderButton label={t("notepad.tooltip.pinToTile", "转为磁贴")} onClick={() => void store.pin()} testId="surface-pin">
            <PinIcon size={13} />
          </HeaderButton>
          <HeaderButton label={t("notepad.tooltip.close", "关闭")} onClick={() => void store.close()} testId="surface-close">
            <CloseIcon size={13} />
          </HeaderButton>
        </div>
      </div>
      <div className="h-px shrink-0 bg-paper-deep/60" />
      {state.tab === "new" ? (
        <PadEditor store={store} state={state} />
      ) : (
        <OpenList notes={state.notes} onOpen={openFromList} onOpenInEditor={openInEditor} />
      )}
      <ResizeHandles />
    </div>
  );
}
