// The commands the main window sends to the native side. Commands that later
// parts of the application provide (notepads, tiles, the updater) are called
// all the same: until they exist their failure reaches the user as a toast.
import { configGet, type AppConfig } from "../app/config";
import { invoke, openDialog, saveDialog, type DialogFilter } from "../bridge";
import { nextTask } from "../ui/nextTask";
import { applyListReply, replyVersion, type HeldList, type ListReply } from "./listReply";
import { summaryFromNote, type FileStat, type Note, type NoteSummary, type SaveNoteRequest } from "./model";

// Every save makes every window read the list again, and all windows share
// one page process: naming the version this window holds lets the native
// side send only what changed since, instead of megabytes to parse.
let held: HeldList | null = null;
let heldAsked = 0;
let listsAsked = 0;
const NONE_HELD = "none";

// A long list is asked for with an empty body, so that its answer comes
// back as the body of the response: the native side then hands over bytes
// instead of building a script string of megabytes on its main thread,
// which would hold every window.
const askList = (since: string) =>
  invoke<ListReply>("notes_list", new Uint8Array(0), { headers: { "x-list-since": since } });

async function readList(): Promise<{ asked: number; notes: NoteSummary[] }> {
  const asked = ++listsAsked;
  const base = held;
  let reply = await askList(base?.version ?? NONE_HELD);
  let notes = applyListReply(base, reply);
  if (notes === null) {
    reply = await askList(NONE_HELD);
    notes = applyListReply(null, reply) ?? [];
  }
  const version = replyVersion(reply);
  if (asked > heldAsked) {
    heldAsked = asked;
    held = version === null ? null : { version, notes };
  }
  return { asked, notes };
}

// The list is made on a worker, so two answers can come back in the other
// order; an answer older than one already taken is null and is not used.
// A whole list is parsed in one task and drawn in a later one, so neither
// holds the other windows' frames for the whole reload.
let listTaken = 0;
export async function notesListLatest(): Promise<NoteSummary[] | null> {
  const { asked, notes } = await readList();
  await nextTask();
  if (asked < listTaken) return null;
  listTaken = asked;
  return withRowsFromDisk(notes);
}

// The index keeps a note's count and preview as this application last
// wrote the note; another program's write of its file leaves them behind.
// What this page read from the file itself is shown instead, for as long as
// the index holds that same entry (a save of the note replaces both). Only
// rows that differ from the index are kept: every note opened is read, and
// over a long session that would be a row for every note of the store.
const rowsFromDisk = new Map<string, NoteSummary>();

/** How many rows read from their files are kept (for tests). */
export const rowsKeptFromDisk = () => rowsFromDisk.size;

function readFromDisk(note: Note): Note {
  rowsFromDisk.set(note.id, summaryFromNote(note));
  return note;
}

function withRowsFromDisk(notes: NoteSummary[]): NoteSummary[] {
  if (rowsFromDisk.size === 0) return notes;
  let out: NoteSummary[] | null = null;
  let listed = 0;
  for (let i = 0; i < notes.length; i++) {
    const n = notes[i];
    const row = rowsFromDisk.get(n.id);
    if (!row) continue;
    listed++;
    if (row.updatedAt !== n.updatedAt || (row.wordCount === n.wordCount && row.preview === n.preview)) {
      rowsFromDisk.delete(n.id);
      listed--;
      continue;
    }
    out ??= notes.slice();
    out[i] = { ...n, wordCount: row.wordCount, preview: row.preview };
  }
  // Notes deleted meanwhile.
  if (listed < rowsFromDisk.size) {
    const ids = new Set(notes.map((n) => n.id));
    for (const id of rowsFromDisk.keys()) if (!ids.has(id)) rowsFromDisk.delete(id);
  }
  return out ?? notes;
}
export const categoriesList = () => invoke<string[]>("categories_list");
// The main window's first reads, started while the page is still setting up
// so that its first frame can already hold the note list.
let early: Promise<[AppConfig, NoteSummary[], string[]]> | null = null;
export function startFirstReads(config: Promise<AppConfig>): void {
  early = Promise.all([config, readList().then((r) => r.notes), categoriesList()]);
  early.catch(() => {}); // the first load reports it
}
export function firstReads(): Promise<[AppConfig, NoteSummary[], string[]]> {
  const reads = early ?? Promise.all([configGet(), readList().then((r) => r.notes), categoriesList()]);
  early = null;
  return reads;
}

export const notesGet = (id: string) => invoke<Note>("notes_get", { id }).then(readFromDisk);
export type { FileStat };
/** The note file's version as the disk has it now. */
/** Null when the index lists the note but its file is gone. */
export const notesFileStat = (id: string) => invoke<FileStat | null>("notes_file_stat", { id });
export const notesCreate = (request: SaveNoteRequest) => invoke<Note>("notes_create", { request });
export const notesUpdate = (id: string, request: SaveNoteRequest) => invoke<Note>("notes_update", { id, request });
export const notesDelete = (id: string) => invoke<null>("notes_delete", { id });
export const notesMoveCategory = (id: string, category: string) =>
  invoke<NoteSummary>("notes_move_category", { id, category });
export const notesImportMarkdown = (path: string, category: string) =>
  invoke<Note>("notes_import_markdown", { path, category });
export const notesExportMarkdown = (id: string, path: string) => invoke<null>("notes_export_markdown", { id, path });

export const categoriesCreate = (name: string) => invoke<unknown>("categories_create", { name });
export const categoriesRename = (oldName: string, newName: string) =>
  invoke<null>("categories_rename", { oldName, newName });
export const categoriesDelete = (name: string) => invoke<null>("categories_delete", { name });

/** Stores picture bytes under the note; answers "images/<note id>/<name>". */
export const imagesSave = (noteId: string, bytes: Uint8Array, ext: string) =>
  invoke<string>("images_save", bytes, { headers: { "x-note-id": noteId, "x-image-ext": ext } });
export const imagesSaveFromPath = (noteId: string, filePath: string) =>
  invoke<string>("images_save_from_path", { noteId, filePath });
export const imagesCleanUnused = (noteId: string, content: string) =>
  invoke<string[]>("images_clean_unused", { noteId, content });
export const imagesGetBaseDir = () => invoke<string>("images_get_base_dir");

/** Outside files, edited in place: only their text is read and written. */
export const readExternalFile = (path: string) => invoke<string>("read_external_file", { path });
export const saveExternalFile = (path: string, content: string) =>
  invoke<null>("save_external_file", { path, content });
export const getFileModifiedTime = (path: string) => invoke<number>("get_file_modified_time", { path });
/** The file named when the application started, handed out once. */
export const takeStartupFile = () => invoke<string | null>("take_startup_file");

export { configGet } from "../app/config";
export const configSave = (config: AppConfig) => invoke<AppConfig>("config_save", { config });
export const configMigrateDataDir = (newDataDir: string) =>
  invoke<AppConfig>("config_migrate_data_dir", { newDataDir });

export const openNotepadWindow = () => invoke<string>("open_notepad_window", { noteId: null, bounds: null });
export const toggleTileWindow = (noteId: string) => invoke<boolean>("toggle_tile_window", { noteId, bounds: null });
export const openNoteInEditor = (noteId: string) => invoke<null>("open_note_in_editor", { noteId });
/** Hands a notepad window back to the pool of standby windows (it is hidden). */
export const recycleNotepadWindow = (label: string) => invoke<null>("recycle_notepad_window", { label });
/** Shifts this window by a pointer's travel (logical pixels), then starts the native drag. */
export const startWindowDragWithOffset = (dx: number, dy: number) =>
  invoke<null>("start_window_drag_with_offset", { dx, dy });

export { updateInstallPrepareReport, updateStatus, type UpdateState } from "../update/api";

export const MARKDOWN_FILTER: DialogFilter = { name: "Markdown", extensions: ["md"] };
export const IMAGE_FILTER: DialogFilter = { name: "Images", extensions: ["png", "jpg", "jpeg", "webp", "gif"] };

/** Copies a picture into the data directory's backgrounds; answers the copy's path. */
export const copyBackgroundImage = (sourcePath: string) => invoke<string>("copy_background_image", { sourcePath });

export const openFileDialog = (filters: DialogFilter[]) => openDialog({ multiple: false, directory: false, filters });
export const openDirectoryDialog = () => openDialog({ multiple: false, directory: true });
export const saveFileDialog = (defaultPath: string, filters: DialogFilter[]) => saveDialog({ defaultPath, filters });
