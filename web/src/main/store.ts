// The main window's state and every flow that changes it, kept outside React
// so that the save queue, the autosave timer and the load generation follow
// one order whatever the components do.
import { noteShownBefore } from "../app/restart";
import type { AppConfig } from "../app/config";
import { ask, closeWindow, currentWindowLabel, emit } from "../bridge";
import { errorText, translate } from "../i18n";
import { normalizeTileColor, showErrorToast, showToast } from "../ui";
import { afterFrame } from "../ui/nextTask";
import * as api from "../notes/api";
import {
  NoteFileFollower,
  OutsideFileFollower,
  noteGone,
  readNoteWithStat,
  tellKeptAsNewNote,
  type KeptAsNewNote,
  type Looker,
} from "../notes/fileFollow";
import {
  addExternalFile,
  exportFileName,
  keepUnchanged,
  normalizeViewMode,
  summaryFromNote,
  takeSavedSummary,
  upsertSummary,
  type ExternalFile,
  type Note,
  type NoteSummary,
  type SaveState,
  type ViewMode,
} from "../notes/model";
import { oneReadAtATime } from "../notes/oneReadAtATime";

export const AUTOSAVE_DELAY_MS = 900;
export const CONFIG_SAVE_DELAY_MS = 300;
export { FOLLOW_INTERVAL_MS as EXTERNAL_WATCH_MS, OWN_SAVE_GRACE_MS } from "../notes/fileFollow";

export interface MainState {
  notes: NoteSummary[];
  categories: string[];
  config: AppConfig | null;
  /** The data directory that "images/…" in a note resolves against. */
  imageBaseDir: string | null;
  selectedId: string | null;
  title: string;
  body: string;
  saveState: SaveState;
  /** A save is being written (the state can already be "dirty" again). */
  saveRunning: boolean;
  /** Raised on every load: the title block replays its entry. */
  loadKey: number;
  /** Raised when a new note is made: the body takes the keyboard. */
  focusBodyKey: number;
  loading: boolean;
  viewMode: ViewMode;
  pinned: ReadonlySet<string>;
  deleteConfirm: boolean;
  collapsed: ReadonlySet<string>;
  /** Outside files, in the order they were first opened. */
  externalFiles: readonly ExternalFile[];
  /** The open document is an outside file (its path is the selected id). */
  externalOpen: boolean;
}

const INITIAL: MainState = {
  notes: [],
  categories: [],
  config: null,
  imageBaseDir: null,
  selectedId: null,
  title: "",
  body: "",
  saveState: "idle",
  saveRunning: false,
  loadKey: 0,
  focusBodyKey: 0,
  loading: false,
  viewMode: "split",
  pinned: new Set(),
  deleteConfirm: false,
  collapsed: new Set(),
  externalFiles: [],
  externalOpen: false,
};

// Keys whose change restarts the autosave wait.
const AUTOSAVE_KEYS = ["selectedId", "title", "body", "saveState", "config"] as const;

// A document with these states holds text the disk does not have.
const unsaved = (s: SaveState) => s === "dirty" || s === "error";

const untitled = () => translate("common.untitledNote", "无标题笔记");

export interface MainStoreOptions {
  /** Resolves once the keys typed before the latest click have reached the open document. */
  typedBeforePress?: () => Promise<void>;
}

export class MainStore {
  private state: MainState = INITIAL;
  private readonly listeners = new Set<() => void>();
  private queue: Promise<unknown> = Promise.resolve();
  private autosaveTimer: ReturnType<typeof setTimeout> | undefined;
  private configTimer: ReturnType<typeof setTimeout> | undefined;
  /** Raised by every load, clear (and outside-file read); stale answers are dropped. */
  private generation = 0;
  /** Raised whenever another document is put into the editor. */
  private documentEpoch = 0;
  private dataDir: string | null | undefined = undefined;
  private firstLoadStarted = false;
  // Read before the window writes its own selection into the address.
  private readonly shownBefore = noteShownBefore();
  private creating: Promise<string | null> | null = null;
  /** The open note this window is deleting: its text goes with it. */
  private deletingId: string | null = null;
  /** Raised by every change from the settings panel. */
  private configChanges = 0;
  /**
   * Keys the panel changed that no answered save covers yet. A record
   * announced meanwhile was saved before them and must not take them back.
   */
  private readonly ownConfigKeys = new Set<keyof AppConfig>();
  private disposed = false;
  /** The open note's file on disk. */
  private readonly noteFile = new NoteFileFollower({
    noteId: () => (this.state.externalOpen ? null : this.state.selectedId),
    epoch: () => this.documentEpoch,
    unsaved: () => unsaved(this.state.saveState),
    saving: () => this.state.saveRunning,
    title: () => this.state.title.trim() || untitled(),
    takeFromDisk: (note) => {
      clearTimeout(this.autosaveTimer);
      this.set({
        title: note.title,
        body: note.content,
        saveState: "saved",
        notes: upsertSummary(this.state.notes, summaryFromNote(note)),
      });
    },
    enqueue: (task) => this.enqueue(task),
  });
  /** The open outside file on disk. */
  private readonly outsideFile = new OutsideFileFollower({
    path: () => (this.state.externalOpen ? this.state.selectedId : null),
    epoch: () => this.documentEpoch,
    unsaved: () => unsaved(this.state.saveState),
    saving: () => this.state.saveRunning,
    title: () => this.state.title.trim() || translate("common.untitledFile", "未命名文件"),
    takeFromDisk: (text) => {
      clearTimeout(this.autosaveTimer);
      this.set({ body: text, saveState: "saved" });
    },
  });
  // Why the last save failed, in the words the user saw.
  private saveFailure: string | null = null;
  private startupFileTaken = false;
  /** Settles once the first lists and note are in: a file handed over meanwhile opens after them. */
  private firstLoaded: Promise<void> = Promise.resolve();

  constructor(private readonly options: MainStoreOptions = {}) {}

  readonly subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly getState = () => this.state;

  private set(patch: Partial<MainState>): void {
    if (this.disposed) return;
    const prev = this.state;
    this.state = { ...prev, ...patch };
    if (AUTOSAVE_KEYS.some((k) => k in patch && patch[k] !== prev[k])) this.scheduleAutosave();
    for (const l of [...this.listeners]) l();
  }

  /** The window is shown (again: React's strict mode shows it twice in development). */
  resume(): void {
    this.disposed = false;
  }

  /** The window went away: late answers are dropped and no timer fires. */
  dispose(): void {
    this.disposed = true;
    clearTimeout(this.autosaveTimer);
    clearTimeout(this.configTimer);
    this.stopWatch();
  }

  // ---- autosave and the save queue ----

  private autosaveOn(): boolean {
    const config = this.state.config;
    return this.state.externalOpen ? config?.externalFileAutoSave !== false : config?.noteAutoSave !== false;
  }

  private scheduleAutosave(): void {
    clearTimeout(this.autosaveTimer);
    this.autosaveTimer = undefined;
    const s = this.state;
    if (s.selectedId && s.saveState === "dirty" && this.autosaveOn()) {
      this.autosaveTimer = setTimeout(() => {
        this.autosaveTimer = undefined;
        void this.save(false, "autosave");
      }, AUTOSAVE_DELAY_MS);
    }
  }

  /** Runs `task` after everything queued before it, whatever their outcome. */
  private enqueue<T>(task: () => Promise<T>): Promise<T> {
    const run = this.queue.then(task);
    this.queue = run.catch(() => {});
    return run;
  }

  /**
   * Saves the open document through the queue. Answers whether it is safe on
   * disk. Without force a document without unsaved text counts as safe.
   * `looker`: a save the user asked for (or for something that needs it) may
   * write over a note file changed by another program once they agree; an
   * autosave then writes nothing; a save round keeps the text as a note of
   * its own.
   */
  save(force: boolean, looker: Looker = "save"): Promise<boolean> {
    return this.enqueue(() => this.writeNow(force, looker));
  }

  private async writeNow(force: boolean, looker: Looker): Promise<boolean> {
    if (this.state.externalOpen) await this.outsideFile.answered();
    if (!force && !unsaved(this.state.saveState)) return true;
    if (!this.state.selectedId) return false;
    if (this.state.externalOpen) return this.writeExternal(this.state.selectedId, this.state.body);
    const verdict = await this.noteFile.look(looker).catch((e) => {
      this.saveFailure = errorText(e, translate);
      showErrorToast(e);
      return null;
    });
    if (verdict === null) return false;
    if (verdict === "held" && looker === "round" && unsaved(this.state.saveState)) {
      return this.keepAsNewNote("fileChanged");
    }
    if (verdict !== "write") return verdict === "loaded";
    const start = this.state;
    if (!start.selectedId || start.externalOpen) return false;
    const id = start.selectedId;
    const epoch = this.documentEpoch;
    const { title, body } = start;
    const category = start.notes.find((n) => n.id === id)?.category ?? "";
    this.set({ saveState: "saving", saveRunning: true });
    const same = () => this.documentEpoch === epoch && this.state.selectedId === id;
    try {
      const note = await api.notesUpdate(id, { title, content: body, category });
      const stat = await this.noteFile.statAfterSave(note, body);
      if (same()) {
        this.noteFile.took(note, stat);
        const edited = this.state.title !== title || this.state.body !== body;
        this.set({ saveState: edited ? "dirty" : "saved", saveRunning: false });
      } else this.set({ saveRunning: false });
      // Laying out a long list again in this task would hold back the frame
      // that shows the save; the row takes the new summary after it.
      const summary = summaryFromNote(note);
      void afterFrame().then(() => this.takeSummary(summary));
      return true;
    } catch (e) {
      if (noteGone(e) && same()) {
        this.set({ saveRunning: false });
        return this.keepAsNewNote("noteGone");
      }
      this.set(same() ? { saveState: "error", saveRunning: false } : { saveRunning: false });
      this.saveFailure = errorText(e, translate);
      showErrorToast(e);
      return false;
    }
  }

  /**
   * The editor's text can no longer go to its note's file: it is written as
   * a new note under the same title, which the editor then holds. Runs
   * inside the save queue.
   */
  private async keepAsNewNote(why: KeptAsNewNote): Promise<boolean> {
    const start = this.state;
    const id = start.selectedId;
    if (!id || start.externalOpen) return false;
    const epoch = this.documentEpoch;
    const same = () => this.documentEpoch === epoch && this.state.selectedId === id;
    const { title, body } = start;
    const category = start.notes.find((n) => n.id === id)?.category ?? "";
    this.set({ saveState: "saving", saveRunning: true });
    try {
      const note = await api.notesCreate({ title, content: body, category });
      const stat = await this.noteFile.statAfterSave(note, body);
      this.set({ notes: upsertSummary(this.state.notes, summaryFromNote(note)) });
      if (same()) {
        this.documentEpoch++;
        this.noteFile.took(note, stat);
        const edited = this.state.title !== title || this.state.body !== body;
        this.set({ selectedId: note.id, saveState: edited ? "dirty" : "saved", saveRunning: false });
      } else this.set({ saveRunning: false });
      tellKeptAsNewNote(why, title.trim() || untitled());
      return true;
    } catch (e) {
      this.set(same() ? { saveState: "error", saveRunning: false } : { saveRunning: false });
      this.saveFailure = errorText(e, translate);
      showErrorToast(e);
      return false;
    }
  }

  // Only the body reaches the file: its title is its name on disk.
  private async writeExternal(path: string, body: string): Promise<boolean> {
    const epoch = this.documentEpoch;
    const same = () => this.documentEpoch === epoch && this.state.selectedId === path;
    this.set({ saveState: "saving", saveRunning: true });
    this.outsideFile.ownSave();
    try {
      await api.saveExternalFile(path, body);
      this.outsideFile.ownSave();
      const time = await api.getFileModifiedTime(path).catch(() => null);
      if (same()) {
        this.outsideFile.took(time);
        this.set({ saveState: this.state.body !== body ? "dirty" : "saved", saveRunning: false });
      } else this.set({ saveRunning: false });
      return true;
    } catch (e) {
      this.set(same() ? { saveState: "error", saveRunning: false } : { saveRunning: false });
      this.saveFailure = errorText(e, translate);
      showErrorToast(e);
      return false;
    }
  }

  private takeSummary(summary: NoteSummary): void {
    const notes = takeSavedSummary(this.state.notes, summary);
    if (notes !== this.state.notes) this.set({ notes });
  }

  /**
   * Saves until the open document holds nothing unsaved, so text typed while
   * a save was on its way is written too. False when a save failed.
   */
  async settle(looker: Looker = "save"): Promise<boolean> {
    for (;;) {
      if (!(await this.save(false, looker))) return false;
      const s = this.state.saveState;
      if (!unsaved(s) && s !== "saving") return true;
    }
  }

  // ---- editing ----

  editTitle(title: string): void {
    if (!this.state.selectedId) return;
    this.set({ title, saveState: "dirty" });
  }

  editBody(body: string): void {
    if (!this.state.selectedId) return;
    this.set({ body, saveState: "dirty" });
  }

  markDirty(): void {
    if (this.state.selectedId) this.set({ saveState: "dirty" });
  }

  // ---- loading ----

  // `stat`: the file as it was when `note` was read; null when not known (a
  // note this window just made), then the first look at the disk takes it.
  private showNote(note: Note, stat: api.FileStat | null = null): void {
    this.documentEpoch++;
    this.outsideFile.stop();
    this.noteFile.took(note, stat ?? note.fileStat ?? null);
    this.noteFile.start();
    this.set({
      externalOpen: false,
      selectedId: note.id,
      title: note.title,
      body: note.content,
      saveState: "saved",
      loadKey: this.state.loadKey + 1,
      deleteConfirm: false,
      notes: upsertSummary(this.state.notes, summaryFromNote(note)),
    });
  }

  /** Loads a note by id; an answer that comes after a newer load or clear is dropped. */
  async loadNote(id: string): Promise<void> {
    const generation = ++this.generation;
    const [stat, note] = await readNoteWithStat(id);
    if (generation === this.generation) this.showNote(note, stat);
  }

  clearEditor(): void {
    this.generation++;
    this.documentEpoch++;
    this.stopWatch();
    this.set({ selectedId: null, title: "", body: "", saveState: "idle", deleteConfirm: false, externalOpen: false });
  }

  private async loadFirstOrClear(): Promise<void> {
    const first = this.state.notes[0];
    if (first) await this.loadNote(first.id);
    else this.clearEditor();
  }

  private readonly readLists = oneReadAtATime(() => this.readListsNow());

  private async readListsNow(): Promise<void> {
    const [notes, categories] = await Promise.all([api.notesListLatest(), api.categoriesList()]);
    if (notes === null) return;
    // Most reloads change one summary or none: whatever stayed the same is
    // kept, so the long list is not laid out again for it.
    const patch: Partial<MainState> = {};
    const kept = keepUnchanged(this.state.notes, notes);
    if (kept !== this.state.notes) patch.notes = kept;
    const held = this.state.categories;
    if (categories.length !== held.length || categories.some((c, i) => c !== held[i])) patch.categories = categories;
    if (patch.notes || patch.categories) this.set(patch);
  }

  /** Replaces both lists; the collapsed set stays as it is. */
  async reloadLists(): Promise<void> {
    try {
      await this.readLists();
    } catch (e) {
      showErrorToast(e);
    }
  }

  /** Window focus: the lists only, quietly. */
  refreshOnFocus(): void {
    this.readLists().catch(() => {});
  }

  private async refreshBaseDir(): Promise<void> {
    try {
      this.set({ imageBaseDir: await api.imagesGetBaseDir() });
    } catch {
      this.set({ imageBaseDir: null });
    }
  }

  async firstLoad(): Promise<void> {
    if (this.firstLoadStarted) return;
    this.firstLoadStarted = true;
    this.firstLoaded = this.loadFirst();
    await this.firstLoaded;
    await this.openStartupFile();
  }

  private async loadFirst(): Promise<void> {
    this.set({ loading: true });
    void this.refreshBaseDir();
    try {
      const [config, notes, categories] = await api.firstReads();
      if (this.disposed) return;
      this.dataDir = config?.dataDir;
      this.set({
        config,
        viewMode: normalizeViewMode(config?.defaultViewMode),
        notes,
        categories,
        collapsed: new Set(categories),
      });
      const before = this.shownBefore;
      if (before && notes.some((n) => n.id === before)) await this.loadNote(before);
      else await this.loadFirstOrClear();
    } catch (e) {
      if (!this.disposed) showErrorToast(e);
    } finally {
      this.set({ loading: false });
    }
  }

  private async openStartupFile(): Promise<void> {
    if (this.startupFileTaken || this.disposed) return;
    this.startupFileTaken = true;
    let path: string | null;
    try {
      path = await api.takeStartupFile();
    } catch (e) {
      console.error("failed to take the start-up file", e);
      return;
    }
    if (typeof path === "string" && path) await this.openExternal(path);
  }

  /**
   * Opens another note: the open document is saved first and stays open when
   * that fails, so no text is dropped on the way.
   */
  async switchTo(id: string, { reloadSame = false } = {}): Promise<void> {
    if (id === this.state.selectedId && !reloadSame) return;
    await this.switchDocument(() => this.loadNote(id));
  }

  private async switchDocument(load: () => Promise<void>): Promise<void> {
    this.set({ deleteConfirm: false });
    // The click that asked for the switch can come before the last keys typed ahead of it.
    await this.options.typedBeforePress?.();
    if (!(await this.settle())) return;
    this.set({ loading: true });
    try {
      await load();
    } catch (e) {
      showErrorToast(e);
    } finally {
      this.set({ loading: false });
    }
  }

  // ---- outside files ----

  private showExternal(path: string, text: string, time: number): void {
    this.documentEpoch++;
    this.outsideFile.took(time);
    const entry = this.state.externalFiles.find((f) => f.id === path);
    this.set({
      selectedId: path,
      externalOpen: true,
      title: entry?.title ?? "",
      body: text,
      saveState: "saved",
      loadKey: this.state.loadKey + 1,
      deleteConfirm: false,
    });
    this.noteFile.stop();
    this.outsideFile.start();
  }

  private async readExternal(path: string): Promise<void> {
    const generation = ++this.generation;
    const [text, time] = await Promise.all([api.readExternalFile(path), api.getFileModifiedTime(path)]);
    if (generation === this.generation && !this.disposed) this.showExternal(path, text, time);
  }

  /**
   * A file from the start-up, a later start or a drop: listed at once, then
   * put into the editor once the open document is safe on disk (also when it
   * is this same file).
   */
  async openExternal(path: string): Promise<void> {
    this.set({ externalFiles: addExternalFile(this.state.externalFiles, path), deleteConfirm: false });
    await this.firstLoaded;
    if (!(await this.settle())) return;
    try {
      await this.readExternal(path);
    } catch (e) {
      showErrorToast(e);
    }
  }

  /** A click on a listed file. */
  async selectExternal(path: string): Promise<void> {
    if (path === this.state.selectedId) return;
    await this.switchDocument(() => this.readExternal(path));
  }

  /** The × of a listed file; an open file's unsaved text is saved or dropped as the user answers. */
  async removeExternal(path: string): Promise<void> {
    const open = this.state.externalOpen && this.state.selectedId === path;
    if (open && unsaved(this.state.saveState)) {
      const title = this.state.title.trim() || translate("common.untitledFile", "未命名文件");
      const question = translate("main.confirm.unsavedExternalFile", "「{{title}}」有未保存的更改，是否保存到原文件？", { title });
      // Saving loses nothing: that is the answer a key or a save round gives.
      if (await ask(question, "ok")) {
        if (!(await this.save(true))) return;
      }
    }
    clearTimeout(this.autosaveTimer);
    this.autosaveTimer = undefined;
    // After any save already on its way, so nothing of the file is written once it left.
    await this.enqueue(async () => {
      this.set({ externalFiles: this.state.externalFiles.filter((f) => f.id !== path) });
      if (open && this.state.selectedId === path) this.clearEditor();
    });
  }

  private stopWatch(): void {
    this.noteFile.stop();
    this.outsideFile.stop();
  }

  /** "open-note" from another window. */
  openNote(id: string): Promise<void> {
    return this.switchTo(id, { reloadSame: true });
  }

  // ---- store changes made elsewhere ----

  async onNotesChanged(): Promise<void> {
    const generation = this.generation;
    const wasExternal = this.state.externalOpen;
    const before = this.state.notes;
    try {
      await this.readLists();
    } catch {
      return;
    }
    if (generation !== this.generation) return;
    const selected = this.state.selectedId;
    // An outside file is not the store's: its changes come from the watch.
    if (!selected || wasExternal || this.state.externalOpen) return;
    const untouched = () => {
      const s = this.state.saveState;
      return !unsaved(s) && s !== "saving";
    };
    if (!this.state.notes.some((n) => n.id === selected)) {
      if (!before.some((n) => n.id === selected) || this.deletingId === selected) return;
      // Deleted elsewhere: unsaved text goes into a note of its own.
      if (!untouched()) await this.settle("round");
      else await this.loadFirstOrClear().catch(() => {});
      return;
    }
    if (!untouched()) return;
    // Our own save is announced too: reading the whole note back for it
    // would cost a long note's text twice more for nothing.
    const entry = this.state.notes.find((n) => n.id === selected);
    if (entry && this.noteFile.holds(entry.updatedAt)) return;
    const epoch = this.documentEpoch;
    let stat: api.FileStat | null;
    let note: Note;
    try {
      [stat, note] = await readNoteWithStat(selected);
    } catch {
      return;
    }
    if (generation !== this.generation || epoch !== this.documentEpoch || !untouched()) return;
    this.noteFile.took(note, stat);
    if (note.title !== this.state.title || note.content !== this.state.body) {
      this.set({
        title: note.title,
        body: note.content,
        saveState: "saved",
        notes: upsertSummary(this.state.notes, summaryFromNote(note)),
      });
    }
  }

  // ---- notes ----

  /** `typedAhead`: the text typed since the user asked, which belongs to the new note. */
  async newNote(typedAhead?: () => string): Promise<void> {
    if (!(await this.settle())) return;
    try {
      const note = await api.notesCreate({ title: "", content: "", category: "" });
      this.generation++;
      this.showNote(note);
      const text = typedAhead?.() ?? "";
      if (text) this.editBody(text);
      // Otherwise the keyboard stays on the button that made the note, and
      // the first space or Enter typed makes another one.
      this.set({ focusBodyKey: this.state.focusBodyKey + 1 });
    } catch (e) {
      showErrorToast(e);
    }
  }

  async importMarkdown(): Promise<void> {
    if (!(await this.settle())) return;
    try {
      const path = await api.openFileDialog([api.MARKDOWN_FILTER]);
      if (!path) return;
      const note = await api.notesImportMarkdown(path, "");
      this.generation++;
      this.showNote(note);
    } catch (e) {
      showErrorToast(e);
    }
  }

  /**
   * The id of the open note, creating one from the editor's text when none is
   * open; concurrent callers share one creation.
   */
  ensureNote(): Promise<string | null> {
    if (this.state.selectedId) return Promise.resolve(this.state.selectedId);
    if (!this.creating) {
      const { title, body } = this.state;
      this.creating = api
        .notesCreate({ title, content: body, category: "" })
        .then((note) => {
          this.generation++;
          this.showNote(note);
          return note.id;
        })
        .catch(() => null)
        .finally(() => {
          this.creating = null;
        });
    }
    return this.creating;
  }

  async deleteNote(id: string): Promise<void> {
    const selected = id === this.state.selectedId;
    // An open outside file is never a note of the store.
    if (selected && this.state.externalOpen) return;
    if (selected) {
      // Nothing of this note may be written after it is gone.
      clearTimeout(this.autosaveTimer);
      this.autosaveTimer = undefined;
      this.deletingId = id;
    }
    try {
      await this.enqueue(() => api.notesDelete(id));
    } catch (e) {
      showErrorToast(e);
      this.deletingId = null;
      this.scheduleAutosave();
      return;
    }
    if (selected && this.state.selectedId === id) {
      this.set({ loading: true });
      this.clearEditor();
    }
    if (this.deletingId === id) this.deletingId = null;
    await this.reloadLists();
    try {
      if (selected && this.state.selectedId === null) await this.loadFirstOrClear();
    } catch (e) {
      showErrorToast(e);
    } finally {
      if (selected) this.set({ loading: false });
    }
  }

  showDeleteConfirm(shown: boolean): void {
    this.set({ deleteConfirm: shown && this.state.selectedId !== null });
  }

  // Category changes run in the save queue and refresh the list inside it, so
  // no save sends a category that no longer exists.
  private async changeCategories(change: () => Promise<unknown>): Promise<boolean> {
    try {
      await this.enqueue(async () => {
        await change();
        await this.readLists().catch(showErrorToast);
      });
      return true;
    } catch (e) {
      showErrorToast(e);
      return false;
    }
  }

  moveNote(id: string, category: string): Promise<boolean> {
    return this.changeCategories(() => api.notesMoveCategory(id, category));
  }

  /** False when the command failed and the input should stay open. */
  async createCategory(name: string): Promise<boolean> {
    const trimmed = name.trim();
    if (!trimmed) return true;
    try {
      await api.categoriesCreate(trimmed);
      this.set({ categories: [...this.state.categories.filter((c) => c !== trimmed), trimmed].sort() });
      return true;
    } catch (e) {
      showErrorToast(e);
      return false;
    }
  }

  renameCategory(oldName: string, newName: string): Promise<boolean> {
    const trimmed = newName.trim();
    if (!trimmed || trimmed === oldName) return Promise.resolve(true);
    return this.changeCategories(() => api.categoriesRename(oldName, trimmed));
  }

  deleteCategory(name: string): Promise<boolean> {
    return this.changeCategories(() => api.categoriesDelete(name));
  }

  toggleCollapsed(category: string): void {
    const collapsed = new Set(this.state.collapsed);
    if (!collapsed.delete(category)) collapsed.add(category);
    this.set({ collapsed });
  }

  async exportNote(id: string): Promise<void> {
    const selected = id === this.state.selectedId;
    if (selected && !(await this.settle())) return;
    const title = selected ? this.state.title : (this.state.notes.find((n) => n.id === id)?.title ?? "");
    try {
      const path = await api.saveFileDialog(exportFileName(title, untitled()), [api.MARKDOWN_FILTER]);
      if (path) await api.notesExportMarkdown(id, path);
    } catch (e) {
      showErrorToast(e);
    }
  }

  async togglePin(): Promise<void> {
    const id = this.state.selectedId;
    if (!id || this.state.externalOpen) return;
    if (!this.state.pinned.has(id)) await this.settle();
    try {
      const pinned = await api.toggleTileWindow(id);
      this.setPinned(id, pinned === true);
    } catch (e) {
      showErrorToast(e);
    }
  }

  setPinned(id: string, pinned: boolean): void {
    if (this.state.pinned.has(id) === pinned) return;
    const next = new Set(this.state.pinned);
    if (pinned) next.add(id);
    else next.delete(id);
    this.set({ pinned: next });
  }

  async cleanImages(): Promise<void> {
    const { selectedId, body } = this.state;
    if (!selectedId || this.state.externalOpen) return;
    try {
      const removed = await api.imagesCleanUnused(selectedId, body);
      const n = Array.isArray(removed) ? removed.length : 0;
      showToast(
        n > 0
          ? translate("main.images.cleaned", "已清理 {{count}} 张图片", { count: n })
          : translate("main.images.cleanedNone", "没有需要清理的图片"),
        "info",
      );
    } catch (e) {
      showErrorToast(e);
    }
  }

  // ---- install preparation and closing ----

  /** Answers the updater's "save everything" round for this window. */
  async prepareInstall(requestId: string): Promise<void> {
    const label = currentWindowLabel() || "main";
    // The round's own text leads; this is why, as the save's error said it.
    const failedText = translate("notepad.status.saveFailed", "保存失败");
    let status: "ready" | "failed" = "ready";
    let message: string | null = null;
    try {
      const s = this.state.saveState;
      if (unsaved(s) || s === "saving") {
        this.saveFailure = null;
        const ok = s === "error" ? await this.save(true, "round") : await this.settle("round");
        if (!ok) [status, message] = ["failed", this.saveFailure ?? failedText];
      }
    } catch (e) {
      status = "failed";
      message = errorText(e, translate);
    }
    await api.updateInstallPrepareReport(requestId, label, status, message).catch(() => {});
  }

  /** Closes the window through the framework once nothing typed can be lost. */
  async closeWindow(): Promise<void> {
    clearTimeout(this.autosaveTimer);
    if (!(await this.settle("round"))) return;
    try {
      await closeWindow();
    } catch (e) {
      showErrorToast(e);
    }
  }

  // ---- view and configuration ----

  setViewMode(mode: ViewMode): void {
    this.set({ viewMode: mode });
  }

  /** Reads the configuration when it is not known yet (the settings button). */
  async ensureConfig(): Promise<AppConfig | null> {
    if (this.state.config) return this.state.config;
    try {
      const config = await api.configGet();
      this.dataDir = config?.dataDir;
      this.set({ config, viewMode: normalizeViewMode(config?.defaultViewMode) });
      return config;
    } catch (e) {
      showErrorToast(e);
      return null;
    }
  }

  /**
   * A change from the settings panel: kept and announced at once, written
   * after 300 ms without a newer change.
   */
  changeConfig(next: AppConfig): void {
    const current = this.state.config ?? {};
    for (const key of new Set([...Object.keys(current), ...Object.keys(next)]) as Set<keyof AppConfig>) {
      if (!Object.is(current[key], next[key])) this.ownConfigKeys.add(key);
    }
    this.set({ config: next });
    void emit("config-changed", next).catch(() => {});
    clearTimeout(this.configTimer);
    const change = ++this.configChanges;
    // The record is read when the wait ends: an announcement taken meanwhile is part of it.
    this.configTimer = setTimeout(() => void this.writeConfig(this.state.config ?? next, change), CONFIG_SAVE_DELAY_MS);
  }

  /**
   * A saved record announced by the native side (a tray toggle, a save from
   * another window) or echoed from this window's own announcement.
   */
  takeAnnouncedConfig(record: AppConfig): void {
    if (!record || typeof record !== "object" || Array.isArray(record)) return;
    const current = this.state.config;
    if (!current || this.ownConfigKeys.size === 0) {
      this.set({ config: record });
      return;
    }
    const merged: Record<string, unknown> = { ...record };
    for (const key of this.ownConfigKeys) {
      if (key in current) merged[key] = current[key];
      else delete merged[key];
    }
    this.set({ config: merged as AppConfig });
  }

  private async writeConfig(config: AppConfig, change: number): Promise<void> {
    try {
      const saved = await api.configSave({
        ...config,
        defaultViewMode: normalizeViewMode(config.defaultViewMode),
        tileColor: normalizeTileColor(config.tileColor),
      });
      // A change made while this one was written is newer: its own save answers for it.
      if (change !== this.configChanges) return;
      this.ownConfigKeys.clear();
      this.set({ config: saved, viewMode: normalizeViewMode(saved?.defaultViewMode) });
      if (saved?.dataDir !== this.dataDir) {
        this.dataDir = saved?.dataDir;
        await this.afterDataDirChange();
      }
    } catch (e) {
      showErrorToast(e);
    }
  }

  private async afterDataDirChange(): Promise<void> {
    void this.refreshBaseDir();
    await this.readLists();
    await this.loadFirstOrClear();
  }

  /** The settings panel's data-directory button. */
  async chooseDataDir(): Promise<void> {
    if (!this.state.config) return;
    try {
      const dir = await api.openDirectoryDialog();
      if (!dir) return;
      const question = translate(
        "settings.dataDir.confirmSubdir",
        "数据将存放在「{{dir}}」下的 tamsel 子文件夹中，是否继续？",
        { dir },
      );
      if (!window.confirm(question)) return;
      // The move copies what is on disk: unsaved text must be there first.
      if (!(await this.settle())) return;
      const config = await api.configMigrateDataDir(dir);
      this.dataDir = config?.dataDir;
      this.set({ config });
      await this.afterDataDirChange();
    } catch (e) {
      showErrorToast(e);
    }
  }
}
