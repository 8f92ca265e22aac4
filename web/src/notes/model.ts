// The main window's records and the rules that turn them into what the
// sidebar and the editor show. The notepad and tile surface use the same
// display title, filter and summary rules.

/** One note's index entry as the page holds it. */
export interface NoteSummary {
  id: string;
  title: string;
  fileName: string;
  /** Empty for uncategorised. */
  category: string;
  createdAt: string;
  updatedAt: string;
  wordCount: number;
  preview: string;
}

/** A note file's modification time (ms) and size in bytes: one version of it on disk. */
export interface FileStat {
  modifiedAt: number;
  size: number;
}

/**
 * A full note: the summary's fields without `preview`, plus the body. A save
 * (create or update) also answers `fileStat`, the version of the file it wrote.
 */
export type Note = Omit<NoteSummary, "preview"> & { content: string; fileStat?: FileStat };

export interface SaveNoteRequest {
  title: string;
  content: string;
  category: string;
  /**
   * The category the sender's list showed. Equal to `category`, it keeps the
   * note where the index has it: the list may be older than a move made in
   * another window.
   */
  seenCategory?: string;
}

export type SaveState = "idle" | "dirty" | "saving" | "saved" | "error";
export type ViewMode = "edit" | "split" | "preview";

const take = (text: string, n: number) => Array.from(text).slice(0, n).join("");

/** Any value other than the three modes becomes the split view. */
export function normalizeViewMode(value: unknown): ViewMode {
  return value === "edit" || value === "split" || value === "preview" ? value : "split";
}

/** The row of a note, counted from its text (which may be newer than its index entry). */
export function summaryFromNote(note: Note): NoteSummary {
  // A save's file version belongs to the open editor, not to the list entry.
  const { content, fileStat, ...rest } = note;
  return {
    ...rest,
    category: rest.category ?? "",
    wordCount: textStats(content).characters,
    preview: previewOf(content),
  };
}

const PREVIEW_CHARS = 80;
const SPACE = /\s/;

// The text's first characters with each run of white space made one space.
// Every save and read-back of a note comes here, and a long note must not
// be split into all its words for the first eighty characters.
function previewOf(content: string): string {
  let out = "";
  let chars = 0;
  let pendingSpace = false;
  for (const c of content) {
    if (SPACE.test(c)) {
      pendingSpace = chars > 0;
      continue;
    }
    if (pendingSpace) {
      out += " ";
      pendingSpace = false;
      if (++chars === PREVIEW_CHARS) break;
    }
    out += c;
    if (++chars === PREVIEW_CHARS) break;
  }
  return out;
}

/** Newest `updatedAt` first; the times compare as text. */
export function sortByUpdated<T extends { updatedAt: string }>(list: T[]): T[] {
  // Lists mostly arrive in this order already; a pass to see it costs far
  // less than a sort of thousands.
  if (newestFirst(list)) return list;
  return list.sort((a, b) => (a.updatedAt < b.updatedAt ? 1 : a.updatedAt > b.updatedAt ? -1 : 0));
}

/**
 * Replaces the entry with the same id, or adds it in front, and sorts again.
 * A list that holds an equal entry already comes back as it is, so that the
 * long list's rows are not laid out again for nothing.
 */
export function upsertSummary(list: readonly NoteSummary[], summary: NoteSummary): NoteSummary[] {
  const at = list.findIndex((n) => n.id === summary.id);
  if (at >= 0 && sameSummary(list[at], summary)) return list as NoteSummary[];
  // Every save comes here, at ten thousand notes too: one copy of the list,
  // with the summary put where a stable sort would put it, in front of
  // those of the same time. A list not in order is sorted as a whole.
  const rest = list.slice();
  if (at >= 0) rest.splice(at, 1);
  if (!newestFirst(rest)) return sortByUpdated([summary, ...rest]);
  let to = 0;
  for (let hi = rest.length; to < hi; ) {
    const mid = (to + hi) >>> 1;
    if (rest[mid].updatedAt > summary.updatedAt) to = mid + 1;
    else hi = mid;
  }
  rest.splice(to, 0, summary);
  return rest;
}

function newestFirst(list: readonly { updatedAt: string }[]): boolean {
  for (let i = 1; i < list.length; i++) if (list[i - 1].updatedAt < list[i].updatedAt) return false;
  return true;
}

/**
 * The list with a saved note's summary, taken once the save has been shown:
 * a summary that a reload brought since the save stays, and a note the list
 * no longer holds (deleted elsewhere) stays away, except one the save itself
 * made, which no reload may have listed yet. A reload's entry with the
 * save's own time came after it: a move to another category or a renamed
 * category keeps the entry's time, and the save's summary would undo it.
 */
export function takeSavedSummary(list: readonly NoteSummary[], summary: NoteSummary, made = false): NoteSummary[] {
  const held = list.find((n) => n.id === summary.id);
  if (held ? held.updatedAt >= summary.updatedAt : !made) return list as NoteSummary[];
  return upsertSummary(list, summary);
}

/** The trimmed title, else the start of the preview, else the untitled text. */
export function displayTitle(note: Pick<NoteSummary, "title" | "preview">, untitled: string): string {
  const title = (note.title ?? "").trim();
  if (title) return title;
  const preview = take((note.preview ?? "").trim(), 20);
  return preview || untitled;
}

const two = (n: number) => String(n).padStart(2, "0");

function parseTime(text: string | null | undefined): Date | null {
  if (!text) return null;
  const d = new Date(text);
  return Number.isNaN(d.getTime()) ? null : d;
}

/** "MM-DD" in local time, "--" when unreadable. */
export function shortDate(text: string | null | undefined): string {
  const d = parseTime(text);
  return d ? `${two(d.getMonth() + 1)}-${two(d.getDate())}` : "--";
}

/** "HH:MM" in local time, "--:--" when unreadable. */
export function shortTime(text: string | null | undefined): string {
  const d = parseTime(text);
  return d ? `${two(d.getHours())}:${two(d.getMinutes())}` : "--:--";
}

// The lower-cased text a search looks through, made once per summary: a
// keystroke in a long list then only compares, and summaries a reload kept
// (see keepUnchanged) keep theirs.
const haystacks = new WeakMap<NoteSummary, { untitled: string; text: string }>();

function haystack(n: NoteSummary, untitled: string): string {
  const kept = haystacks.get(n);
  if (kept && kept.untitled === untitled) return kept.text;
  const text = [n.title, n.preview, n.fileName, displayTitle(n, untitled)].join(" ").toLowerCase();
  haystacks.set(n, { untitled, text });
  return text;
}

/** The notes whose title, preview, file name or display title hold the search text. */
export function filterNotes(notes: readonly NoteSummary[], search: string, untitled: string): readonly NoteSummary[] {
  const q = search.trim().toLowerCase();
  if (!q) return notes;
  return notes.filter((n) => haystack(n, untitled).includes(q));
}

const SUMMARY_FIELDS = ["id", "title", "fileName", "category", "createdAt", "updatedAt", "wordCount", "preview"] as const;

function sameSummary(a: NoteSummary, b: NoteSummary): boolean {
  return SUMMARY_FIELDS.every((k) => a[k] === b[k]);
}

/**
 * A freshly read list in which every summary equal to the one held before
 * is that same object, so only rows whose note changed draw again; when
 * nothing changed at all, the held list itself. What is not reused is left
 * for the collector: nothing here refers to the replaced list.
 */
export function keepUnchanged(held: readonly NoteSummary[], fresh: readonly NoteSummary[]): NoteSummary[] {
  if (!Array.isArray(fresh)) return [];
  // Mostly the notes stand where they stood: the map of ids is only made
  // for a list in which some moved.
  let byId: Map<string, NoteSummary> | null = null;
  let same = held.length === fresh.length;
  const out = fresh.map((n, i) => {
    let old: NoteSummary | undefined = held[i];
    if (old?.id !== n.id) {
      if (!byId) {
        byId = new Map();
        for (const h of held) if (!byId.has(h.id)) byId.set(h.id, h);
      }
      old = byId.get(n.id);
    }
    const kept = old && (old === n || sameSummary(old, n)) ? old : n;
    if (kept !== held[i]) same = false;
    return kept;
  });
  return same ? (held as NoteSummary[]) : out;
}

export interface NoteGroup {
  /** Empty for the uncategorised group. */
  category: string;
  notes: NoteSummary[];
}

/**
 * One group per known category (shown even when empty, so a search leaves
 * empty folders visible), one per category only notes name, and the
 * uncategorised group last. Empty groups come before full ones, then by name.
 */
export function groupNotes(notes: readonly NoteSummary[], categories: readonly string[]): NoteGroup[] {
  const groups = new Map<string, NoteSummary[]>();
  for (const c of categories) if (c !== "") groups.set(c, []);
  const uncategorized: NoteSummary[] = [];
  for (const n of notes) {
    const c = n.category ?? "";
    if (c === "") uncategorized.push(n);
    else {
      let list = groups.get(c);
      if (!list) groups.set(c, (list = []));
      list.push(n);
    }
  }
  const named = [...groups].map(([category, list]) => ({ category, notes: sortByUpdated(list) }));
  named.sort((a, b) => {
    const emptyA = a.notes.length === 0;
    const emptyB = b.notes.length === 0;
    if (emptyA !== emptyB) return emptyA ? -1 : 1;
    return a.category.localeCompare(b.category);
  });
  return [...named, { category: "", notes: sortByUpdated(uncategorized) }];
}

/** What `regroupNotes` grouped, and how, for the next call. */
export interface Grouping {
  notes: readonly NoteSummary[];
  categories: readonly string[];
  groups: NoteGroup[];
  newestFirst: boolean;
}

/**
 * `groupNotes`, given what was grouped before. A save leaves its note where
 * it stood (at the top, once it was saved before), so the list mostly comes
 * back with one summary replaced in place: then only that summary's group is
 * a new array, and the others stay as they were, instead of ten thousand
 * notes grouped again for one.
 */
export function regroupNotes(before: Grouping | null, notes: readonly NoteSummary[], categories: readonly string[]): Grouping {
  if (before?.notes === notes && before.categories === categories) return before;
  const ordered = newestFirst(notes);
  // In a list in order, each group is its notes in the list's order; so it
  // was before, when that list was in order too.
  if (before?.newestFirst && ordered && before.categories === categories) {
    const at = replacedAt(before.notes, notes);
    const category = at >= 0 ? (notes[at].category ?? "") : null;
    // Found in the group of its new category only when it did not move.
    const g = before.groups.findIndex((group) => group.category === category);
    const j = g >= 0 ? before.groups[g].notes.indexOf(before.notes[at]) : -1;
    if (category !== null && j >= 0) {
      const groups = before.groups.slice();
      const list = groups[g].notes.slice();
      list[j] = notes[at];
      groups[g] = { category, notes: list };
      return { notes, categories, groups, newestFirst: true };
    }
  }
  return { notes, categories, groups: groupNotes(notes, categories), newestFirst: ordered };
}

// The one index at which `after` holds another summary of the same note
// than `before`, all else the same objects; -1 for any other difference.
function replacedAt(before: readonly NoteSummary[], after: readonly NoteSummary[]): number {
  if (before.length !== after.length) return -1;
  let at = -1;
  for (let i = 0; i < after.length; i++) {
    if (before[i] === after[i]) continue;
    if (at >= 0 || before[i].id !== after[i].id) return -1;
    at = i;
  }
  return at;
}

/**
 * A file name for exporting a note: the title with the characters file
 * systems refuse and every run of white space turned into one underscore,
 * at most 80 characters, ".md" appended.
 */
export function exportFileName(title: string, untitled: string): string {
  const cleaned = title
    .trim()
    // eslint-disable-next-line no-control-regex
    .replace(/[<>:"/\\|?*\u0000-\u001f]/g, "_")
    .replace(/\s+/g, "_")
    .replace(/_+/g, "_")
    .replace(/^_+|_+$/g, "");
  return `${take(cleaned, 80) || untitled}.md`;
}

// The code units JavaScript's \s matches.
function isSpace(c: number): boolean {
  return (
    c === 32 ||
    (c >= 9 && c <= 13) ||
    c === 0xa0 ||
    c === 0x1680 ||
    (c >= 0x2000 && c <= 0x200a) ||
    c === 0x2028 ||
    c === 0x2029 ||
    c === 0x202f ||
    c === 0x205f ||
    c === 0x3000 ||
    c === 0xfeff
  );
}

export interface TextStats {
  /** Characters that are not white space. */
  characters: number;
  /** Line breaks + 1. */
  lines: number;
  /** The length in UTF-8 bytes. */
  bytes: number;
}

/** One pass over the body: the status bar runs this on every change of a large note. */
export function textStats(text: string): TextStats {
  let characters = 0;
  let lines = 1;
  let bytes = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 10) lines++;
    if (c < 0x80) bytes += 1;
    else if (c < 0x800) bytes += 2;
    else if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
      const next = text.charCodeAt(i + 1);
      if (next >= 0xdc00 && next <= 0xdfff) {
        bytes += 4;
        characters++;
        i++;
        continue;
      }
      bytes += 3;
    } else bytes += 3;
    if (!isSpace(c)) characters++;
  }
  return { characters, lines, bytes };
}

/** The status bar's size: KiB with one decimal. */
export function kilobytes(bytes: number): string {
  return (bytes / 1024).toFixed(1);
}

/** A file outside the store, listed in the main window while it is open there. */
export interface ExternalFile {
  /** The path; also the editor's selected id while the file is open. */
  id: string;
  title: string;
  filePath: string;
}

/** The last part of the path, without a final ".md" or ".txt" in any letter case. */
export function externalFileTitle(path: string): string {
  const name = path.split(/[/\\]/).pop() ?? path;
  return name.replace(/\.(md|txt)$/i, "");
}

/** The paths of a drop that are outside Markdown or text files. */
export const EXTERNAL_FILE_PATH = /\.(md|markdown|txt)$/i;

/** Adds an entry for the path at the end unless it is listed already. */
export function addExternalFile(list: readonly ExternalFile[], path: string): readonly ExternalFile[] {
  if (list.some((f) => f.id === path)) return list;
  return [...list, { id: path, title: externalFileTitle(path), filePath: path }];
}
