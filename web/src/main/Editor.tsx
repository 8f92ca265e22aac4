import { memo, useCallback, useDeferredValue, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { forgetEditHistory, historyCommandFor } from "../app/editHistory";
import { applyUndoableEdit } from "../app/tabIndent";
import { useT, type TranslationKey } from "../i18n";
import { MarkdownPreview } from "../preview";
import { useSplitScrollSync } from "../scrollsync";
import { SegmentedControl, showToast, useQuestionKeys } from "../ui";
import { applyFormat, changedSpan, selectionAfterChange, type FormatAction, type FormatSamples } from "../notes/formatting";
import { ColumnHandle } from "./ColumnHandle";
import { useExit, usePreviewText } from "./hooks";
import { BroomIcon, PinIcon, RedoIcon, SaveIcon, SidebarIcon, TrashIcon, UndoIcon } from "../notes/icons";
import { useImagePaste } from "../notes/imageHook";
import { kilobytes, shortDate, shortTime, textStats, type SaveState, type ViewMode } from "../notes/model";
import type { MainState, MainStore } from "./store";

const Preview = memo(MarkdownPreview);

// Pinning texts are the same in every language.
const PIN_TEXT = "钉到屏幕";
const UNPIN_TEXT = "取消钉屏";

const STATE_COLOUR: Record<SaveState, string> = {
  idle: "text-bamboo",
  dirty: "text-amber-500",
  saving: "text-bamboo",
  saved: "text-bamboo",
  error: "text-red-400",
};

interface EditorProps {
  store: MainStore;
  state: MainState;
  sidebarCollapsed: boolean;
  onToggleSidebar: () => void;
  /** The body's text area, for the window's own picture drops. */
  onTextArea: (el: HTMLTextAreaElement | null) => void;
}

function ToolButton({
  label,
  title,
  disabled,
  active,
  onClick,
  children,
  testId,
}: {
  label: string;
  title?: string;
  disabled?: boolean;
  active?: boolean;
  onClick: () => void;
  children: ReactNode;
  testId?: string;
}) {
  return (
    <button
      type="button"
      title={title ?? label}
      aria-label={label}
      data-testid={testId}
      disabled={disabled}
      // Keeps the focus (and the selection) in the body.
      onMouseDown={(e) => e.preventDefault()}
      onClick={onClick}
      className={`flex h-7 min-w-7 items-center justify-center rounded-md px-1.5 text-[12px] transition-colors disabled:pointer-events-none disabled:opacity-35 ${
        active ? "text-bamboo" : "text-ink-faint hover:bg-paper-warm hover:text-ink-soft"
      }`}
    >
      {children}
    </button>
  );
}

const FORMAT_BUTTONS: { action: FormatAction; label: ReactNode; key: TranslationKey; text: string }[] = [
  { action: "bold", label: <b>B</b>, key: "main.toolbar.bold", text: "粗体" },
  { action: "italic", label: <i className="font-serif">I</i>, key: "main.toolbar.italic", text: "斜体" },
  { action: "heading", label: <b>H</b>, key: "main.toolbar.heading", text: "标题" },
  { action: "hr", label: "—", key: "main.toolbar.hr", text: "分割线" },
  { action: "ul", label: "•", key: "main.toolbar.ul", text: "无序列表" },
  { action: "ol", label: "1.", key: "main.toolbar.ol", text: "有序列表" },
  { action: "code", label: <span className="font-mono">{"<>"}</span>, key: "main.toolbar.code", text: "代码" },
  { action: "quote", label: "❝", key: "main.toolbar.quote", text: "引用" },
  { action: "inlineMath", label: "∑", key: "main.toolbar.inlineMath", text: "行内公式" },
  { action: "blockMath", label: "∫", key: "main.toolbar.blockMath", text: "块级公式" },
];

function DeleteQuestion({ leaving, onDelete, onCancel }: { leaving: boolean; onDelete: () => void; onCancel: () => void }) {
  const t = useT();
  const { box, keep: cancel } = useQuestionKeys<HTMLDivElement, HTMLButtonElement>(onCancel);
  return (
    <div
      ref={box}
      role="group"
      data-testid="delete-confirm"
      className={`flex items-center gap-1 rounded-md bg-paper-warm px-2 py-0.5 text-[11.5px] text-ink-soft ${
        leaving ? "animate-delete-confirm-exit" : "animate-delete-confirm"
      }`}
    >
      <span>{t("main.editor.confirmDelete", "确认删除？")}</span>
      <button
        type="button"
        data-testid="delete-confirm-yes"
        onMouseDown={(e) => e.preventDefault()}
        onClick={onDelete}
        className="rounded px-1.5 py-0.5 text-red-400 hover:bg-danger-bg hover:text-red-500 focus:bg-danger-bg"
      >
        {t("common.delete", "删除")}
      </button>
      <button
        ref={cancel}
        type="button"
        data-testid="delete-confirm-no"
        onMouseDown={(e) => e.preventDefault()}
        onClick={onCancel}
        className="rounded px-1.5 py-0.5 hover:bg-paper-deep/50 focus:bg-paper-deep/50"
      >
        {t("common.cancel", "取消")}
      </button>
    </div>
  );
}

// A new text of the note already open (another program's change taken in,
// a save of another window) would put the caret at the end of the note, and
// the next key, or the keyboard coming back from a question, would scroll
// there. The caret stays by the text it was in, and the view where it was.
function replaceKeepingPlace(field: HTMLTextAreaElement, text: string) {
  const { value, selectionStart, selectionEnd, scrollTop } = field;
  field.value = text;
  field.setSelectionRange(...selectionAfterChange(value, text, selectionStart, selectionEnd));
  field.scrollTop = scrollTop;
}

export function Editor({ store, state, sidebarCollapsed, onToggleSidebar, onTextArea }: EditorProps) {
  const t = useT();
  const [textArea, setTextArea] = useState<HTMLTextAreaElement | null>(null);
  const [previewBox, setPreviewBox] = useState<HTMLDivElement | null>(null);
  const [area, setArea] = useState<HTMLDivElement | null>(null);
  const [ratio, setRatio] = useState(0.5);
  const [confirmLeaving, leaveConfirm] = useExit(150);
  const selected = state.selectedId !== null;
  const config = state.config;
  const fontSize = typeof config?.fontSize === "number" ? config.fontSize : 14;
  const renderHtml = config?.renderHtmlMarkdown === true;
  const deferredBody = useDeferredValue(state.body);
  const stats = useMemo(() => textStats(deferredBody), [deferredBody]);
  const previewBody = usePreviewText(deferredBody, state.selectedId);
  const summary = state.notes.find((n) => n.id === state.selectedId);

  // The body's text area is not a controlled one: React would copy the whole
  // text into its default value (the element's content) on every key, which
  // a long note cannot afford. Text from elsewhere (a load, a change saved in
  // another window) is put in here; typing only reads it out.
  // The engine's undo steps were typed into the text this replaces (or into
  // the area before this one): they are let go, not kept for the session.
  const shown = useRef<{ field: HTMLTextAreaElement | null; text: string; document: string | null }>({
    field: null,
    text: "",
    document: null,
  });
  useLayoutEffect(() => {
    const before = shown.current.field;
    if (!textArea || (before === textArea && shown.current.text === state.body)) return;
    const replaced = textArea.value !== state.body;
    const sameDocument = before === textArea && shown.current.document === state.selectedId;
    if (replaced && sameDocument) replaceKeepingPlace(textArea, state.body);
    else if (replaced) textArea.value = state.body;
    shown.current = { field: textArea, text: state.body, document: state.selectedId };
    if (before !== null && (replaced || before !== textArea)) forgetEditHistory();
  }, [textArea, state.body]);

  // One callback for the element's lifetime: a new one on every render would
  // detach and attach the ref on each key, and each time render the editor again.
  const latestOnTextArea = useRef(onTextArea);
  latestOnTextArea.current = onTextArea;
  const bodyField = useRef<HTMLTextAreaElement | null>(null);
  const bindTextArea = useCallback((el: HTMLTextAreaElement | null) => {
    bodyField.current = el;
    setTextArea(el);
    latestOnTextArea.current(el);
  }, []);

  useSplitScrollSync({
    enabled: state.viewMode === "split" && config?.splitScrollSync !== false,
    textArea,
    preview: previewBox,
    area,
    text: state.body,
    documentKey: state.selectedId,
    layout: [fontSize, renderHtml, ratio],
  });

  const titleField = useRef<HTMLInputElement | null>(null);
  useEffect(() => {
    if (state.focusBodyKey === 0) return;
    // The body may have mounted in this very commit, before its state is
    // seen here; the preview-only view has none, and the title takes the keys.
    (bodyField.current ?? titleField.current)?.focus();
    // Only a new request moves the focus, not a later change of view.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [state.focusBodyKey]);

  // A newly opened document starts at the top of its preview.
  useEffect(() => {
    if (previewBox) previewBox.scrollTop = 0;
  }, [state.selectedId, previewBox]);

  const images = useImagePaste({
    noteId: state.selectedId,
    textArea,
    setBody: (text) => store.editBody(text),
    markDirty: () => store.markDirty(),
    ensureNote: () => store.ensureNote(),
    disabled: !selected || state.externalOpen,
    onError: (message) => showToast(message, "error"),
    t,
  });

  const samples: FormatSamples = {
    bold: t("main.formatSample.boldText", "粗体文本"),
    italic: t("main.formatSample.italicText", "斜体文本"),
    heading: t("main.formatSample.headingText", "标题"),
    listItem: t("main.formatSample.listItem", "列表项"),
    code: t("main.formatSample.codeText", "代码"),
    quote: t("main.formatSample.quoteText", "引用文本"),
  };

  const format = (action: FormatAction) => {
    const field = textArea;
    if (!field || !selected) return;
    const scroll = field.scrollTop;
    field.focus();
    const before = field.value;
    const result = applyFormat(action, before, field.selectionStart, field.selectionEnd, samples);
    const span = changedSpan(before, result.text);
    if (span.start !== span.end || span.text !== "") {
      applyUndoableEdit(field, { ...span, selStart: result.selStart, selEnd: result.selEnd });
      store.editBody(field.value);
    }
    requestAnimationFrame(() => {
      field.setSelectionRange(result.selStart, result.selEnd);
      field.scrollTop = scroll;
    });
  };

  const history = (command: "undo" | "redo") => {
    const field = textArea;
    if (!field || !selected) return;
    field.focus();
    if (document.execCommand(command)) {
      store.editBody(field.value);
      store.markDirty();
    }
  };

  const closeConfirm = (then?: () => void) =>
    leaveConfirm(() => {
      store.showDeleteConfirm(false);
      then?.();
    });

  const pinned = state.selectedId !== null && state.pinned.has(state.selectedId);
  const meta = state.externalOpen
    ? t("main.externalFile.label", "外部文件 · {{path}}", { path: state.selectedId ?? "" })
    : state.selectedId
      ? `${shortDate(summary?.updatedAt)} ${shortTime(summary?.updatedAt)}`
      : "--";
  const saveText = {
    idle: t("main.statusBar.saveState.idle", "未选择"),
    dirty: t("main.statusBar.saveState.dirty", "未保存"),
    saving: t("main.statusBar.saveState.saving", "保存中"),
    saved: t("main.statusBar.saveState.saved", "已保存"),
    error: t("main.statusBar.saveState.error", "保存失败"),
  }[state.saveState];
  const showClean = selected && !state.externalOpen && deferredBody.includes("images/");

  const toolbar = (
    <div className="flex min-h-9 shrink-0 flex-wrap items-center gap-0.5 border-b border-paper-deep/40 px-4 py-1" data-testid="format-toolbar">
      {FORMAT_BUTTONS.map((b) => (
        <ToolButton
          key={b.action}
          testId={`format-${b.action}`}
          label={t(b.key, b.text)}
          disabled={!selected}
          onClick={() => format(b.action)}
        >
          {b.label}
        </ToolButton>
      ))}
    </div>
  );

  const body = (
    <textarea
      ref={bindTextArea}
      data-testid="editor-body"
      data-tab-indent="true"
      disabled={!selected}
      readOnly={state.loading}
      spellCheck={false}
      placeholder={t("main.editor.contentPlaceholder", "开始写作……")}
      onChange={(e) => {
        const text = e.target.value;
        shown.current = { field: e.target, text, document: state.selectedId };
        store.editBody(text);
      }}
      onKeyDown={(e) => {
        const command = historyCommandFor(e);
        if (!command) return;
        e.preventDefault();
        history(command);
      }}
      onPaste={images.onPaste}
      onDrop={images.onDrop}
      onDragOver={images.onDragOver}
      className="min-h-0 w-full flex-1 overflow-y-auto px-6 py-4 text-ink-soft [contain:strict]"
      style={{ fontSize: `${fontSize}px`, lineHeight: 1.9 }}
    />
  );

  const preview = (
    <div ref={setPreviewBox} className="min-h-0 flex-1 overflow-y-auto px-6 py-4 [contain:strict]" data-testid="preview">
      <Preview content={previewBody} fontSize={fontSize} renderHtml={renderHtml} imageBaseDir={state.imageBaseDir} />
    </div>
  );

  const dragSplit = (x: number) => {
    const box = area?.getBoundingClientRect();
    if (box && box.width > 0) setRatio(Math.min(0.8, Math.max(0.2, (x - box.left) / box.width)));
  };

  let content: ReactNode;
  if (!selected && !state.loading) {
    content = (
      <div className="flex flex-1 items-center justify-center">
        <p className="text-[13px] text-ink-ghost" data-testid="editor-empty">
          {t("main.editor.emptyHint", "选择或新建一篇笔记")}
        </p>
      </div>
    );
  } else if (state.viewMode === "edit") {
    content = (
      <div key="edit" className="animate-view-fade flex min-h-0 flex-1 flex-col" ref={setArea}>
        {toolbar}
        {body}
      </div>
    );
  } else if (state.viewMode === "split") {
    content = (
      <div key="split" className="animate-view-fade flex min-h-0 flex-1" ref={setArea}>
        <div className="flex min-h-0 min-w-0 flex-col" style={{ width: `${ratio * 100}%` }}>
          {toolbar}
          {body}
        </div>
        <ColumnHandle
          testId="splitter"
          onMove={dragSplit}
          className="relative w-px shrink-0 cursor-col-resize bg-paper-deep/60"
        >
          <span className="absolute inset-y-0 -right-1 -left-1" />
        </ColumnHandle>
        <div className="flex min-h-0 min-w-0 flex-1 flex-col">
          <div className="flex h-9 shrink-0 items-center border-b border-paper-deep/40 px-6 text-[11px] tracking-wide text-ink-faint">
            {t("main.editor.previewLabel", "预览")}
          </div>
          {preview}
        </div>
      </div>
    );
  } else {
    content = (
      <div key="preview" className="animate-view-fade flex min-h-0 flex-1 flex-col" ref={setArea}>
        {preview}
      </div>
    );
  }

  return (
    <div className="flex h-full min-w-0 flex-col" data-testid="editor">
      <div className="flex h-11 shrink-0 items-center gap-1 px-3 [contain:strict]">
        <ToolButton
          label={
            sidebarCollapsed
              ? t("main.window.expandSidebar", "展开侧栏")
              : t("main.window.collapseSidebar", "收起侧栏")
          }
          onClick={onToggleSidebar}
          testId="toggle-sidebar"
        >
          <SidebarIcon size={15} />
        </ToolButton>
        <ToolButton
          label={t("main.editor.undoLabel", "撤销")}
          title={t("main.editor.undo", "撤销（Ctrl+Z）")}
          disabled={!selected}
          onClick={() => history("undo")}
          testId="undo"
        >
          <UndoIcon size={14} />
        </ToolButton>
        <ToolButton
          label={t("main.editor.redoLabel", "重做")}
          title={t("main.editor.redo", "重做（Ctrl+Y）")}
          disabled={!selected}
          onClick={() => history("redo")}
          testId="redo"
        >
          <RedoIcon size={14} />
        </ToolButton>
        <div className="flex-1" />
        <ToolButton
          label={pinned ? UNPIN_TEXT : PIN_TEXT}
          active={pinned}
          disabled={!selected || state.externalOpen}
          onClick={() => void store.togglePin()}
          testId="pin"
        >
          <PinIcon size={14} />
        </ToolButton>
        {state.deleteConfirm ? (
          <DeleteQuestion
            leaving={confirmLeaving}
            onDelete={() =>
              closeConfirm(() => {
                if (state.selectedId) void store.deleteNote(state.selectedId);
              })
            }
            onCancel={() => closeConfirm()}
          />
        ) : (
          <ToolButton
            label={t("noteMenu.delete", "删除笔记")}
            disabled={!selected || state.externalOpen}
            onClick={() => store.showDeleteConfirm(true)}
            testId="delete"
          >
            <TrashIcon size={14} />
          </ToolButton>
        )}
        <button
          type="button"
          data-testid="save"
          disabled={!selected || state.saveRunning}
          onClick={() => void store.save(true)}
          className="mx-1 flex h-7 items-center gap-1 rounded-md border border-paper-deep/60 px-2.5 text-[11.5px] text-ink-soft transition-colors hover:border-bamboo/40 hover:text-bamboo [will-change:opacity] disabled:pointer-events-none disabled:opacity-40"
        >
          <SaveIcon size={12} />
          {t("common.save", "保存")}
        </button>
        <SegmentedControl<ViewMode>
          options={[
            { value: "edit", label: t("settings.defaultView.edit", "编辑") },
            { value: "split", label: t("settings.defaultView.split", "分栏") },
            { value: "preview", label: t("settings.defaultView.preview", "预览") },
          ]}
          value={state.viewMode}
          onChange={(mode) => store.setViewMode(mode)}
          className="w-[150px]"
          buttonClassName="h-6"
        />
      </div>
      <div key={state.loadKey} className="animate-note-enter shrink-0 px-7 pt-1 pb-2">
        <input
          ref={titleField}
          data-testid="editor-title"
          value={state.title}
          disabled={!selected}
          readOnly={state.loading}
          placeholder={t("common.untitledNote", "无标题笔记")}
          onChange={(e) => store.editTitle(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              textArea?.focus();
            }
          }}
          className="w-full font-display text-[22px] font-semibold text-ink"
        />
        <div className="mt-1 flex h-[15px] items-center gap-1.5 font-mono text-[10.5px] text-ink-faint [contain:strict]" data-testid="meta-line">
          <span className="min-w-0 truncate" data-testid="meta-where">{meta}</span>
          <span>·</span>
          <span>{t("common.wordCount", "{{count}} 字", { count: stats.characters })}</span>
          <span>·</span>
          <span key={state.saveState} className={`animate-status-fade ${STATE_COLOUR[state.saveState]}`} data-testid="save-state">
            {saveText}
          </span>
        </div>
      </div>
      <div className="relative flex min-h-0 flex-1 flex-col border-t border-paper-deep/40">{content}</div>
      <div
        className="flex h-7 shrink-0 items-center justify-between border-t border-paper-deep/40 px-4 font-mono text-[10px] text-ink-ghost"
        data-testid="status-bar"
      >
        <div className="flex items-center gap-2">
          <span data-testid="line-count">{t("main.statusBar.lineNumber", "Ln {{count}}", { count: stats.lines })}</span>
          <span>|</span>
          <span>{t("main.statusBar.format", "Markdown + LaTeX")}</span>
        </div>
        <div className="flex items-center gap-2">
          {showClean && (
            <>
              <button
                type="button"
                data-testid="clean-images"
                onClick={() => void store.cleanImages()}
                className="flex items-center gap-1 text-ink-faint hover:text-bamboo"
              >
                <BroomIcon size={11} />
                {t("main.images.cleanUnused", "清理未使用图片")}
              </button>
              <span>|</span>
            </>
          )}
          <span>{t("main.statusBar.encoding", "UTF-8")}</span>
          <span>|</span>
          <span data-testid="byte-size">{t("main.statusBar.byteSize", "{{size}} KB", { size: kilobytes(stats.bytes) })}</span>
        </div>
      </div>
    </div>
  );
}
