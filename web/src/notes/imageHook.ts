// Pictures pasted or dropped into a note's body are stored beside the note and
// linked at the caret. The notepad surface uses the same piece.
import { useCallback, useRef, type ClipboardEvent, type DragEvent } from "react";
import { applyUndoableEdit } from "../app/tabIndent";
import { readClipboardPicture, type ClipboardPicture } from "../bridge";
import type { Translate } from "../i18n";
import { imagesSave } from "./api";

class BatchStopped extends Error {}

/** Accepted picture types and the extension sent with them. */
export const IMAGE_TYPES: Readonly<Record<string, string>> = {
  "image/png": "png",
  "image/jpeg": "jpg",
  "image/gif": "gif",
  "image/webp": "webp",
  "image/bmp": "bmp",
  "image/svg+xml": "svg",
};

export const MAX_IMAGE_BYTES = 20 * 1024 * 1024;

/** Extensions of picture paths dropped on the window from the desktop. */
export const IMAGE_PATH = /\.(png|jpe?g|gif|webp|bmp|svg)$/i;

/** The files of a transfer when at least one of them is an accepted picture. */
export function imageFilesOf(transfer: DataTransfer | null): File[] | null {
  if (!transfer) return null;
  const files: File[] = [];
  let pictures = false;
  for (const item of Array.from(transfer.items ?? [])) {
    if (item.kind !== "file") continue;
    const file = item.getAsFile();
    if (!file) continue;
    files.push(file);
    if (IMAGE_TYPES[item.type || file.type]) pictures = true;
  }
  return pictures ? files : null;
}

/** What a batch needs of a picture, whether a file of the transfer or read from the clipboard. */
type Picture = Pick<Blob, "type" | "size" | "arrayBuffer">;

/** Whether a paste brings text of its own, which then goes in as it is. */
function carriesText(transfer: DataTransfer | null): boolean {
  return Array.from(transfer?.items ?? []).some((item) => item.kind === "string" && item.type === "text/plain");
}

/** The clipboard's answer as a picture; without bytes it is only ever refused for its size. */
function clipboardPicture(answer: ClipboardPicture): Picture {
  const { type, size, data } = answer;
  return {
    type,
    size: data === null ? Math.max(size, MAX_IMAGE_BYTES + 1) : size,
    arrayBuffer: async () => {
      const text = atob(data ?? "");
      const bytes = new Uint8Array(text.length);
      for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
      return bytes.buffer;
    },
  };
}

/** A picture that another program put on the system clipboard without text, if there is one. */
async function systemClipboardPictures(): Promise<Picture[]> {
  const answer = await readClipboardPicture(Object.keys(IMAGE_TYPES), MAX_IMAGE_BYTES, true).catch(() => {
    throw new BatchStopped();
  });
  return answer ? [clipboardPicture(answer)] : [];
}

/** What goes in at the caret: the links on their own lines. */
export function imageLinesText(before: string, refs: readonly string[]): string {
  const lead = before !== "" && !before.endsWith("\n") ? "\n" : "";
  return lead + refs.map((r) => `![](${r})`).join("\n") + "\n";
}

/**
 * Puts picture links at the caret as one undoable edit and answers the body
 * that results.
 */
export function insertImageLinks(field: HTMLTextAreaElement, refs: readonly string[]): string {
  const start = field.selectionStart ?? field.value.length;
  const end = field.selectionEnd ?? start;
  const text = imageLinesText(field.value.slice(0, start), refs);
  const caret = start + text.length;
  applyUndoableEdit(field, { start, end, text, selStart: caret, selEnd: caret });
  return field.value;
}

export interface ImageHookOptions {
  noteId: string | null;
  textArea: HTMLTextAreaElement | null;
  setBody: (text: string) => void;
  markDirty: () => void;
  /** Makes sure a note exists; answers its id, or null when it could not. */
  ensureNote: () => Promise<string | null>;
  disabled: boolean;
  onError: (message: string) => void;
  t: Translate;
}

export interface ImageHandlers {
  onPaste: (e: ClipboardEvent<HTMLTextAreaElement>) => void;
  onDrop: (e: DragEvent<HTMLTextAreaElement>) => void;
  onDragOver: (e: DragEvent<HTMLTextAreaElement>) => void;
}

export function useImagePaste(options: ImageHookOptions): ImageHandlers {
  const latest = useRef(options);
  latest.current = options;
  // The newest clipboard read; an older one's answer comes too late to count.
  const clipboardRead = useRef(0);

  // Batches run side by side: a paste never waits for, nor is lost behind,
  // one whose owner is slow to hand its picture over.
  const handle = useCallback(async (take: () => Promise<readonly Picture[]>) => {
    const o = latest.current;
    try {
      const files = await take();
      if (files.length === 0) return;
      const id = o.noteId ?? (await o.ensureNote());
      if (!id) return;
      const refs: string[] = [];
      for (const file of files) {
        if (file.size > MAX_IMAGE_BYTES) {
          o.onError(o.t("errors.imageTooLarge", "图片文件过大（上限 20 MB）"));
          return;
        }
        const ext = IMAGE_TYPES[file.type];
        if (!ext) continue;
        const bytes = new Uint8Array(await file.arrayBuffer());
        const ref = await imagesSave(id, bytes, ext).catch(() => {
          throw new BatchStopped();
        });
        refs.push(ref);
      }
      // Another note opened meanwhile: its text is not where these pictures belong.
      const now = latest.current.noteId;
      if (now !== id && !(now === null && o.noteId === null)) return;
      const field = latest.current.textArea;
      if (refs.length === 0 || !field) return;
      latest.current.setBody(insertImageLinks(field, refs));
      latest.current.markDirty();
    } catch (e) {
      o.onError(
        e instanceof BatchStopped
          ? o.t("errors.imagePasteFailed", "图片粘贴失败")
          : e instanceof Error && e.message
            ? e.message
            : o.t("errors.imagePasteFailed", "图片粘贴失败"),
      );
    }
  }, []);

  // A paste and a drop carry their pictures the same way.
  const take = useCallback(
    (e: { preventDefault(): void }, data: DataTransfer | null) => {
      if (latest.current.disabled) return false;
      const files = imageFilesOf(data);
      if (!files) return false;
      e.preventDefault();
      void handle(() => Promise.resolve(files));
      return true;
    },
    [handle],
  );
  const onPaste = useCallback(
    (e: ClipboardEvent<HTMLTextAreaElement>) => {
      if (take(e, e.clipboardData) || latest.current.disabled || carriesText(e.clipboardData)) return;
      // The engine hands the page no file for a picture that another program
      // copied, and nothing else either, so the clipboard itself may hold one.
      // An empty transfer is also what text offered only in the X names
      // (UTF8_STRING) looks like, which the default still pastes: it runs,
      // and the picture is read only when no text is offered.
      // A paste again means the one before is no longer awaited: the native
      // side ends that read, and whatever it answers is let go.
      const read = ++clipboardRead.current;
      const current = () => read === clipboardRead.current;
      void handle(() =>
        systemClipboardPictures().then(
          (pictures) => (current() ? pictures : []),
          (e: unknown) => {
            if (current()) throw e;
            return [];
          },
        ),
      );
    },
    [take, handle],
  );
  const onDrop = useCallback((e: DragEvent<HTMLTextAreaElement>) => void take(e, e.dataTransfer), [take]);

  const onDragOver = useCallback((e: DragEvent<HTMLTextAreaElement>) => {
    if (latest.current.disabled) return;
    const items = Array.from(e.dataTransfer?.items ?? []);
    if (items.some((i) => i.kind === "file" && IMAGE_TYPES[i.type])) {
      e.preventDefault();
      e.dataTransfer.dropEffect = "copy";
    }
  }, []);

  return { onPaste, onDrop, onDragOver };
}
