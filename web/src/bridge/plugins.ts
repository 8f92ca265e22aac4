// Dialogs, clipboard, opener, application facts and native resources,
// through the framework's plugin commands.

import { invoke } from "./index";

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
  multiple?: boolean;
  directory?: boolean;
  /** With `directory`: allow everything beneath a picked folder, not just its files. */
  recursive?: boolean;
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export type MessageKind = "info" | "warning" | "error";

/**
 * The native open dialog. Answers the picked path (an array with `multiple`),
 * or null when cancelled. What was picked may then be shown through
 * convertFileSrc.
 */
export function openDialog(options: OpenDialogOptions & { multiple: true }): Promise<string[] | null>;
export function openDialog(options?: OpenDialogOptions): Promise<string | null>;
export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke("plugin:dialog|open", { options });
}

/** The native save dialog: the chosen path, or null when cancelled. */
export function saveDialog(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke("plugin:dialog|save", { options });
}

/** A native message box; resolves once the user closes it. */
export async function messageDialog(message: string, options: { title?: string; kind?: MessageKind } = {}): Promise<void> {
  await invoke("plugin:dialog|message", { message, title: options.title, kind: options.kind });
}

/**
 * A native question with OK and Cancel: true for OK. `keep` names the answer
 * that loses nothing; it is the default and focused one, and the one a save
 * round answers for the user. The page runs on while the question is open.
 */
export async function ask(message: string, keep: "ok" | "cancel"): Promise<boolean> {
  return (await invoke<string>("plugin:dialog|message", { message, keep })) === "Ok";
}

export function readClipboardText(): Promise<string> {
  return invoke<string>("plugin:clipboard-manager|read_text");
}

/**
 * A picture another program put on the system clipboard: the first of `types`
 * it offers, with its bytes in base64, or no bytes when it is bigger than
 * `maxBytes` (then `size` is at least what it holds). Null when the
 * clipboard offers none of `types`, and with `unlessText` also when it
 * offers text.
 */
export interface ClipboardPicture {
  type: string;
  size: number;
  data: string | null;
}
export function readClipboardPicture(
  types: readonly string[],
  maxBytes: number,
  unlessText = false,
): Promise<ClipboardPicture | null> {
  return invoke<ClipboardPicture | null>("plugin:clipboard-manager|read_image_bytes", { types, maxBytes, unlessText });
}

export function writeClipboardText(text: string): Promise<void> {
  return invoke<void>("plugin:clipboard-manager|write_text", { text });
}

/** Opens a web address (http, https, mailto, tel) in the user's applications. */
export function openUrl(url: string): Promise<void> {
  return invoke<void>("plugin:opener|open_url", { url });
}

/** Shows a file selected in the file manager. */
export function revealItemInDir(path: string): Promise<void> {
  return invoke<void>("plugin:opener|reveal_item_in_dir", { path });
}

/** The application's version ("1.0.4"), as the About panel shows it. */
export function getAppVersion(): Promise<string> {
  return invoke<string>("plugin:app|version");
}

/** Releases a native resource the page holds by id. */
export function closeResource(rid: number): Promise<void> {
  return invoke<void>("plugin:resources|close", { rid });
}
