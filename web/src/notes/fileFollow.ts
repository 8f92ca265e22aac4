// Following the file behind an editor's text while it is open. Another
// program's write shows in an editor without unsaved text; an editor with
// unsaved text asks once per change, and never writes over a file it has not
// seen without the user's word. Saves of this application's own windows
// move the note's index entry with the file, which tells them apart from
// another program's writes: those are taken over as before, unasked.
import { ask } from "../bridge";
import { errorCode, translate } from "../i18n";
import { showToast } from "../ui";
import * as api from "./api";
import type { FileStat, Note } from "./model";

/** How often an open document's file is looked at. */
export const FOLLOW_INTERVAL_MS = 1000;
/** Our own write changes an outside file's time: a look this soon after one would take it for another program's. */
export const OWN_SAVE_GRACE_MS = 2000;

/**
 * What a look at the file decided for the save that asked: write the
 * editor's text, nothing to write because the disk's text was taken in, or
 * hold the text because the file holds another program's change.
 */
export type DiskVerdict = "write" | "loaded" | "held";

/**
 * Who looks. A timer's look and an autosave ask at most whether to load the
 * disk's version; a save the user asked for may also ask to write over it; a
 * save round (Quit, signals, a window's close, the install preparation) asks
 * nothing, since nobody may be there to answer.
 */
export type Looker = "watch" | "autosave" | "save" | "round";

export const sameStat = (a: FileStat | null, b: FileStat | null) =>
  a !== null && b !== null && a.modifiedAt === b.modifiedAt && a.size === b.size;

// Stands for a file that someone else wrote between our save and its stat: it
// matches no stat, so the next look takes it for a change.
const OVERWRITTEN: FileStat = { modifiedAt: Number.NaN, size: -1 };
const byteLength = (text: string) => new TextEncoder().encode(text).length;

const pageHidden = () => typeof document !== "undefined" && document.visibilityState === "hidden";

/** One look every second while a document is open; a look still on its way (or asking) is not started again. */
class Rounds {
  private timer: ReturnType<typeof setInterval> | undefined;
  private running = false;

  constructor(private readonly round: () => Promise<unknown>) {}

  start(): void {
    this.stop();
    this.timer = setInterval(() => void this.tick(), FOLLOW_INTERVAL_MS);
  }

  stop(): void {
    clearInterval(this.timer);
    this.timer = undefined;
  }

  private async tick(): Promise<void> {
    if (this.running || pageHidden()) return;
    this.running = true;
    try {
      await this.round();
    } catch {
      // The next round tries again.
    } finally {
      this.running = false;
    }
  }
}

/** What the follower needs of the editor whose note it follows. */
export interface FollowedEditor {
  /** The note whose text the editor holds, or null. */
  noteId(): string | null;
  /** Raised whenever another document (or none) is put into the editor. */
  epoch(): number;
  /** The editor holds text the disk does not have. */
  unsaved(): boolean;
  /** A save is being written: a timer's look waits for the next second. */
  saving(): boolean;
  /** The name the questions give the note. */
  title(): string;
  /** Puts the disk's version into the editor as its saved text. */
  takeFromDisk(note: Note): void;
  /** Runs `task` in the editor's save queue, so no look runs beside the save that changes the file. */
  enqueue<T>(task: () => Promise<T>): Promise<T>;
}

/** A save failed because its note is no longer in the store. */
export const noteGone = (error: unknown) => errorCode(error) === "noteNotFound";

/**
 * Why an editor's text went into a note of its own: its note was deleted,
 * or its file holds another program's change that nobody agreed to write
 * over while a save round could not wait for an answer.
 */
export type KeptAsNewNote = "noteGone" | "fileChanged";

export function tellKeptAsNewNote(why: KeptAsNewNote, title: string): void {
  const text =
    why === "noteGone"
      ? translate("common.keptAsNewNote.noteGone", "笔记「{{title}}」已不存在，其内容已另存为新笔记", { title })
      : translate(
          "common.keptAsNewNote.fileChanged",
          "笔记「{{title}}」的文件已被其他程序修改，编辑器中的内容已另存为新笔记",
          { title },
        );
  showToast(text, "info");
}

export const noteStat = (id: string): Promise<FileStat | null> => api.notesFileStat(id).catch(() => null);

/**
 * Reads a note with its file's stat. The stat is asked first: a write
 * landing between the two then shows as a change at the next look, and is
 * never taken for the text read.
 */
export const readNoteWithStat = (id: string): Promise<[FileStat | null, Note]> =>
  Promise.all([noteStat(id), api.notesGet(id)]);

/**
 * The file of the note an editor holds, as it was when its text was loaded
 * or saved, compared with the disk once a second and before every save.
 */
export class NoteFileFollower {
  /** The file as the editor's text came from it; null until known. */
  private stat: FileStat | null = null;
  /** The index's time for that version: another of our windows' save moves it, another program's does not. */
  private updatedAt: string | null = null;
  /** The last change the user was asked about. */
  private asked: FileStat | null = null;
  /** The user was told that the file is gone, since it was last seen. */
  private toldGone = false;
  private readonly rounds = new Rounds(() => this.watchRound());

  constructor(private readonly editor: FollowedEditor) {}

  /** Starts the looks once a second (again after each new document). */
  start(): void {
    this.rounds.start();
  }

  stop(): void {
    this.rounds.stop();
  }

  /**
   * The editor took `note` with its file as `stat`. Null for both: nothing
   * is known (a note just made here), and the first look takes the disk's.
   */
  took(note: Note | null, stat: FileStat | null): void {
    this.stat = stat;
    this.updatedAt = note?.updatedAt ?? null;
    this.asked = null;
    this.toldGone = false;
  }

  /**
   * The editor's text is the note as the index entry of this time has it: a
   * save, by this editor or any window of the application, moves that time,
   * and another program's write is found by the looks at the file.
   */
  holds(updatedAt: string): boolean {
    return this.updatedAt !== null && this.updatedAt === updatedAt;
  }

  /**
   * The file as our save of `body` left it: the version the save answers
   * with, else a stat taken after it, which a write by another program
   * in between can make; a size other than ours tells.
   */
  async statAfterSave(note: Note, body: string): Promise<FileStat | null> {
    if (note.fileStat) return note.fileStat;
    const stat = await noteStat(note.id);
    return stat === null || stat.size === byteLength(body) ? stat : OVERWRITTEN;
  }

  private watchRound(): Promise<unknown> {
    if (!this.editor.noteId() || this.editor.saving()) return Promise.resolve();
    return this.editor.enqueue(() => this.look("watch"));
  }

  /**
   * Compares the note's file with the one the editor's text came from. Runs
   * inside the editor's save queue.
   */
  async look(looker: Looker): Promise<DiskVerdict> {
    const editor = this.editor;
    const id = editor.noteId();
    if (!id) return "held";
    const epoch = editor.epoch();
    const same = () => editor.epoch() === epoch && editor.noteId() === id;
    const disk = await api.notesFileStat(id).catch(() => undefined);
    if (disk === null) {
      // Another program removed the file while the index still lists the
      // note: the text shown is on disk no more, and the next save puts it
      // back. Neither may happen unnoticed.
      if (!this.toldGone && same()) {
        this.toldGone = true;
        const title = editor.title();
        showToast(
          translate("common.noteFileDeleted", "笔记「{{title}}」的文件已被其他程序删除，保存时将重新写入编辑器中的内容", { title }),
          "info",
        );
      }
      return "write";
    }
    this.toldGone = false;
    // A file that cannot be looked at has nothing to lose: the save writes it
    // again (or finds the note gone).
    if (disk === undefined || sameStat(disk, this.stat)) return "write";
    if (!same()) return "held";
    if (this.stat === null) {
      this.stat = disk;
      return "write";
    }
    let stat: FileStat | null;
    let note: Note;
    try {
      [stat, note] = await readNoteWithStat(id);
    } catch (e) {
      // Deleted since the stat: the save finds it gone and keeps the text.
      if (noteGone(e)) return "write";
      throw e;
    }
    if (!same()) return "held";
    if (this.updatedAt !== null && note.updatedAt !== this.updatedAt) {
      // Another of our windows saved it, and told every window so: a clean
      // editor shows it, unsaved text goes on as it was.
      if (editor.unsaved()) {
        this.took(note, stat);
        return "write";
      }
      return this.take(note, stat);
    }
    if (!editor.unsaved()) return this.take(note, stat);
    if (looker === "round") return "held";
    const title = editor.title();
    if (!sameStat(disk, this.asked)) {
      // Remembered before asking, so one change asks once.
      this.asked = disk;
      const question = translate(
        "main.confirm.noteFileChanged",
        "笔记「{{title}}」的文件已被其他程序修改，是否载入磁盘上的版本？未保存的更改将丢失。",
        { title },
      );
      if (await ask(question, "cancel")) {
        // The page ran on while the question was open: the disk's text as it is now.
        const [now, latest] = await readNoteWithStat(id);
        return same() ? this.take(latest, now) : "held";
      }
      if (!same()) return "held";
    }
    if (looker !== "save") return "held";
    const overwrite = translate(
      "main.confirm.overwriteNoteFile",
      "笔记「{{title}}」的文件已被其他程序修改。是否用编辑器中的内容覆盖它？取消则不写入。",
      { title },
    );
    return (await ask(overwrite, "cancel")) && same() ? "write" : "held";
  }

  private take(note: Note, stat: FileStat | null): DiskVerdict {
    this.took(note, stat);
    this.editor.takeFromDisk(note);
    return "loaded";
  }
}

/** What the follower needs of the editor that holds an outside file. */
export interface FollowedFile {
  /** The path of the open outside file, or null. */
  path(): string | null;
  epoch(): number;
  unsaved(): boolean;
  saving(): boolean;
  title(): string;
  /** Puts the file's text into the editor as its saved text. */
  takeFromDisk(text: string): void;
}

/**
 * An outside file open in the main editor, told apart by its modification
 * time alone (compared for equality only).
 */
export class OutsideFileFollower {
  private time: number | null = null;
  private lastOwnSave = 0;
  private question: Promise<void> | null = null;
  private readonly rounds = new Rounds(() => this.watchRound());

  constructor(private readonly editor: FollowedFile) {}

  start(): void {
    this.rounds.start();
  }

  stop(): void {
    this.rounds.stop();
  }

  /** The editor took the file's text when its time was `time`. */
  took(time: number | null): void {
    if (time !== null) this.time = time;
  }

  /** Our own write begins or ends: looks wait a while after it. */
  ownSave(): void {
    this.lastOwnSave = Date.now();
  }

  private inGrace(): boolean {
    return Date.now() - this.lastOwnSave < OWN_SAVE_GRACE_MS;
  }

  private async watchRound(): Promise<void> {
    const editor = this.editor;
    const path = editor.path();
    if (!path || editor.saving() || this.inGrace()) return;
    const epoch = editor.epoch();
    const same = () => editor.epoch() === epoch && editor.path() === path;
    const time = await api.getFileModifiedTime(path);
    if (!same() || time === this.time || editor.saving() || this.inGrace()) return;
    // Remembered before asking, so one change asks once.
    this.time = time;
    let answered = () => {};
    this.question = new Promise((resolve) => (answered = resolve));
    try {
      if (editor.unsaved()) {
        const question = translate(
          "main.confirm.externalFileChanged",
          "「{{title}}」已被其他程序修改，是否载入磁盘上的版本？未保存的更改将丢失。",
          { title: editor.title() },
        );
        if (!(await ask(question, "cancel"))) return;
      }
      const text = await api.readExternalFile(path);
      if (same()) editor.takeFromDisk(text);
    } finally {
      this.question = null;
      answered();
    }
  }

  /**
   * Settles once no question about the file is open. The page runs on while
   * one is, and a save meanwhile would write over the other program's change
   * before the user chose between the two texts.
   */
  answered(): Promise<void> {
    return this.question ?? Promise.resolve();
  }
}
