// The state of one notepad or tile window and every flow that changes it,
// kept outside React so that the save queue, the autosave timer and the
// window's pool life follow one order whatever the components do.
import type { AppConfig } from "../app/config";
import {
  closeWindow,
  currentWindowLabel,
  emit,
  isWindowVisible,
  setAlwaysOnTop,
  setWindowFocus,
  showWindow,
  startDragging,
  writeClipboardText,
} from "../bridge";
import { errorText, translate } from "../i18n";
import * as api from "../notes/api";
import {
  NoteFileFollower,
  noteGone,
  readNoteWithStat,
  tellKeptAsNewNote,
  type KeptAsNewNote,
  type Looker,
} from "../notes/fileFollow";
import {
  keepUnchanged,
  summaryFromNote,
  takeSavedSummary,
  upsertSummary,
  type Note,
  type NoteSummary,
} from "../notes/model";
import { afterFrame } from "../ui/nextTask";
import { DEFAULT_TILE_COLOR, effectiveTileColor, normalizeTileColor, showErrorToast } from "../ui";
import { animateBounds, windowBoundsOps, type BoundsOps } from "./bounds";

export type SurfaceMode = "pad" | "tile";
export type SurfaceTab = "new" | "open";
export type SurfaceStatus = "empty" | "opened" | "saved" | "dirty" | "saveFailed" | "copied";

export const AUTOSAVE_DELAY_MS = 900;
/** How far the pointer travels on a tile before a deferred drag starts. */
export const DRAG_THRESHOLD_PX = 5;
export const TILE_UNPINNED = "tile-window-unpinned";

export interface SurfaceSettings {
  autosave: boolean;
  tileColor: string;
  tileColorMode: string;
  fontSize: number;
  renderMarkdown: boolean;
  doubleClickToEdit: boolean;
  saveReturnsToTile: boolean;
}

export interface SurfaceState {
  mode: SurfaceMode;
  tab: SurfaceTab;
  notes: NoteSummary[];
  noteId: string | null;
  title: string;
  body: string;
  status: SurfaceStatus;
  settings: SurfaceSettings;
  /** The tile's colour after the theme or the custom colour has been applied. */
  tileColor: string;
  /** The exit animation runs. */
  closing: boolean;
  /** The first render of a window not yet shown plays the enter animation. */
  entering: boolean;
  imageBaseDir: string | null;
  /** Raised when the body should take the keyboard. */
  focusBodyKey: number;
}

export interface SurfaceOptions {
  noteId?: string;
  mode?: SurfaceMode;
  autosave?: boolean;
  tileColor?: string;
  /** Built in advance and kept hidden in the pool until activated. */
  standby?: boolean;
  /** This window's label; read from the native side when not given. */
  label?: string;
  bounds?: BoundsOps;
}

export interface PointerPress {
  button: number;
  /** The click count of this press (2 for the second press of a double-click). */
  detail: number;
  screenX: number;
  screenY: number;
}

// A window that was never shown runs no animation frames: its page would
// wait forever, so it shows the window at once and paints as it appears.
const twoFrames = () =>
  new Promise<void>((resolve) => {
    if (typeof requestAnimationFrame !== "function" || document.visibilityState === "hidden") return resolve();
    requestAnimationFrame(() => requestAnimationFrame(() => resolve()));
  });

const isBlank = (text: string) => text.trim() === "";
const untitled = () => translate("common.untitledNote", "无标题笔记");

export class SurfaceStore {
  private state: SurfaceState;
  private readonly listeners = new Set<() => void>();
  readonly label: string;
  private readonly initialNoteId: string | null;
  private readonly bounds: BoundsOps;

  private standby: boolean;
  /** While set the note list is not loaded: the window waits hidden in the pool. */
  private suspended: boolean;
  private shown = false;
  /** Text the disk does not have. "Copied" is only shown; this mark decides. */
  private unsaved = false;
  private queue: Promise<unknown> = Promise.resolve();
  private saving = 0;
  private autosaveTimer: ReturnType<typeof setTimeout> | undefined;
  /** Raised whenever another note (or none) is put into the surface. */
  private documentEpoch = 0;
  /** Raised by every note load request and reset; older answers are dropped. */
  private loadGeneration = 0;
  /** Raised by every activation from the pool. */
  private activationEpoch = 0;
  private dragPoint: { x: number; y: number } | null = null;
  /** The close under way; a second request waits for it. */
  private closeRun: Promise<boolean> | null = null;
  /** The activation whose close `closeRun` is. */
  private closeEpoch = 0;
  /** Why the last close kept the window, for the native side that asked. */
  private closeError = "";
  private started = false;
  private disposed = false;
  /** The open note's file on disk; nothing is followed while the window waits in the pool. */
  private readonly noteFile = new NoteFileFollower({
    noteId: () => (this.suspended ? null : this.state.noteId),
    epoch: () => this.documentEpoch,
    unsaved: () => this.unsaved,
    saving: () => this.saving > 0,
    title: () => this.state.title.trim() || untitled(),
    takeFromDisk: (note) => {
      this.cancelAutosave();
      this.unsaved = false;
      this.set({ title: note.title, body: note.content, notes: upsertSummary(this.state.notes, summaryFromNote(note)) });
    },
    enqueue: (task) => this.enqueue(task),
  });

  constructor(options: SurfaceOptions = {}) {
    this.label = options.label ?? currentWindowLabel("notepad");
    this.initialNoteId = options.noteId || null;
    this.bounds = options.bounds ?? windowBoundsOps;
    this.standby = options.standby === true;
    this.suspended = this.standby;
    const tileColor = normalizeTileColor(options.tileColor ?? DEFAULT_TILE_COLOR);
    const settings: SurfaceSettings = {
      autosave: options.autosave ?? true,
      tileColor,
      tileColorMode: "system",
      fontSize: 14,
      renderMarkdown: false,
      doubleClickToEdit: false,
      saveReturnsToTile: false,
    };
    this.state = {
      mode: options.mode ?? "pad",
      tab: "new",
      notes: [],
      noteId: null,
      title: "",
      body: "",
      status: "empty",
      settings,
      tileColor: effectiveTileColor(settings.tileColorMode, tileColor),
      closing: false,
      entering: !this.standby,
      imageBaseDir: null,
      focusBodyKey: 0,
    };
  }

  readonly subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly getState = () => this.state;

  private set(patch: Partial<SurfaceState>): void {
    if (this.disposed) return;
    this.state = { ...this.state, ...patch };
    for (const l of [...this.listeners]) l();
  }

  /** The window's page is shown (again: React's strict mode mounts twice in development). */
  resume(): void {
    this.disposed = false;
  }

  dispose(): void {
    this.disposed = true;
    this.cancelAutosave();
    this.noteFile.stop();
  }

  /** The note id events and markers carry: the open note's, else the view's, else "". */
  surfaceNoteId(): string {
    return this.state.noteId ?? this.initialNoteId ?? "";
  }

  /** Whether the window waits hidden in the pool of quick notepads. */
  waitsInPool(): boolean {
    return this.suspended;
  }

  /** Whether unsaved text is held (shown as "copied" or not). */
  hasUnsaved(): boolean {
    return this.unsaved;
  }

  // ---- start-up and the pool ----

  async start(): Promise<void> {
    if (this.started) return;
    this.started = true;
    if (this.state.mode === "tile") setAlwaysOnTop(true).catch(() => {});
    this.noteFile.start();
    api.imagesGetBaseDir().then(
      (dir) => this.set({ imageBaseDir: typeof dir === "string" ? dir : null }),
      () => {},
    );
    try {
      const [config] = await Promise.all([api.configGet(), this.loadList()]);
      this.applyConfig(config, true);
      if (this.initialNoteId) await this.loadNote(this.initialNoteId);
    } catch (e) {
      if (!this.disposed) showErrorToast(e);
    }
    if (this.standby || this.disposed) return;
    await twoFrames();
    // A page that loads again (its web process was lost) may be handed out
    // and closed back into the pool before it gets here: shown now, a
    // pooled window would stay on the screen, and take the keyboard.
    if (this.standby || this.shown || this.suspended || this.disposed) return;
    this.shown = true;
    // Loaded again in a window already on the screen, the page leaves the
    // keyboard with whichever window the user has it in now.
    if (await isWindowVisible().catch(() => false)) return this.set({ focusBodyKey: this.state.focusBodyKey + 1 });
    await this.reveal();
  }

  private async reveal(): Promise<void> {
    await showWindow().catch(() => {});
    await setWindowFocus().catch(() => {});
    this.set({ focusBodyKey: this.state.focusBodyKey + 1 });
  }

  /** "notepad:activate": the pool hands this window out for a new quick note. */
  async activate(label: unknown): Promise<void> {
    if (label !== this.label) return;
    this.standby = false;
    this.suspended = false;
    this.shown = true;
    this.activationEpoch++;
    this.dragPoint = null;
    this.noteFile.start();
    this.resetNote({ closing: false, mode: "pad", entering: false });
    const revealed = this.reveal();
    // The list is read once the empty pad is on the screen: a whole list
    // taken in first holds the page's thread while the window would paint.
    void twoFrames()
      .then(() => this.loadList())
      .catch(() => {});
    await revealed;
  }

  // ---- the note list ----

  /** Replaces the list, except while the window waits in the pool. */
  async loadList(): Promise<NoteSummary[]> {
    if (this.suspended) return [];
    const notes = await api.notesListLatest();
    if (this.suspended) return [];
    const kept = notes === null ? this.state.notes : keepUnchanged(this.state.notes, notes);
    if (kept !== this.state.notes) this.set({ notes: kept });
    return this.state.notes;
  }

  /** "notes-changed": the list again and, when nothing unsaved is held, the shown note too. */
  async onNotesChanged(): Promise<void> {
    if (this.suspended) return;
    try {
      await this.loadList();
    } catch {
      return;
    }
    const id = this.state.noteId;
    const untouched = () => !this.unsaved && this.saving === 0;
    if (!id || !untouched()) return;
    // Our own save is announced too: reading the whole note back for it
    // would cost a long note's text twice more for nothing.
    const entry = this.state.notes.find((n) => n.id === id);
    if (entry && this.noteFile.holds(entry.updatedAt)) return;
    const epoch = this.documentEpoch;
    let stat: api.FileStat | null;
    let note: Note;
    try {
      [stat, note] = await readNoteWithStat(id);
    } catch {
      return;
    }
    if (epoch !== this.documentEpoch || this.state.noteId !== id || !untouched()) return;
    this.noteFile.took(note, stat);
    if (note.title !== this.state.title || note.content !== this.state.body) {
      this.set({ title: note.title, body: note.content, notes: upsertSummary(this.state.notes, summaryFromNote(note)) });
    }
  }

  // ---- editing ----

  editTitle(title: string): void {
    this.edited({ title });
  }

  editBody(body: string): void {
    this.edited({ body });
  }

  private edited(patch: Partial<SurfaceState>): void {
    this.unsaved = true;
    this.set({ ...patch, status: "dirty" });
    this.scheduleAutosave();
  }

  private hasSomethingToSave(): boolean {
    const s = this.state;
    return s.noteId !== null || !isBlank(s.title) || !isBlank(s.body);
  }

  private needsSave(): boolean {
    return this.unsaved && this.hasSomethingToSave();
  }

  private cancelAutosave(): void {
    clearTimeout(this.autosaveTimer);
    this.autosaveTimer = undefined;
  }

  private scheduleAutosave(): void {
    this.cancelAutosave();
    const s = this.state;
    if (!s.settings.autosave || s.tab !== "new" || !this.needsSave()) return;
    this.autosaveTimer = setTimeout(() => {
      this.autosaveTimer = undefined;
      void this.save("auto");
    }, AUTOSAVE_DELAY_MS);
  }

  // ---- saving ----

  /** Runs `task` after every save queued before it, whatever their outcome. */
  private enqueue<T>(task: () => Promise<T>): Promise<T> {
    const run = this.queue.then(task);
    this.queue = run.catch(() => {});
    return run;
  }

  /**
   * Writes the text as it is now, once a look at the note's file allows it;
   * throws (after the toast) when that fails. Null when nothing was written:
   * the disk's text came in instead, or the text is held against another
   * program's change of the file. A save round keeps held text, and the
   * text of a note that is gone, as a note of its own.
   */
  private async write(looker: Looker): Promise<Note | null> {
    if (this.state.noteId) {
      const epoch = this.documentEpoch;
      const verdict = await this.noteFile.look(looker).catch((e) => this.failed(e, epoch));
      if (verdict === "loaded") return null;
      if (verdict === "held") return looker === "round" && this.unsaved ? this.send("fileChanged") : null;
    }
    return this.send(null);
  }

  // `keptAs`: the text goes into a new note instead of its own, for that reason.
  private async send(keptAs: KeptAsNewNote | null): Promise<Note> {
    const start = this.state;
    const epoch = this.documentEpoch;
    const { title, body } = start;
    const noteId = keptAs ? null : start.noteId;
    const category = start.noteId ? (start.notes.find((n) => n.id === start.noteId)?.category ?? "") : "";
    // A pad never picks a category: the note stays wherever the main window
    // put it, even when this list has not caught up with that yet.
    const request = { title, content: body, category, seenCategory: category };
    this.saving++;
    try {
      const note = noteId ? await api.notesUpdate(noteId, request) : await api.notesCreate(request);
      const stat = await this.noteFile.statAfterSave(note, body);
      if (epoch === this.documentEpoch) {
        this.noteFile.took(note, stat);
        const edited = this.state.title !== title || this.state.body !== body;
        this.unsaved = edited;
        this.set({ noteId: note.id, status: edited ? "dirty" : "saved" });
      }
      // Laying out a long list again in this task would hold back the frame
      // that shows the save; the list takes the new summary after it.
      const summary = summaryFromNote(note);
      void afterFrame().then(() => {
        // A pad that went back to the pool meanwhile holds no list.
        if (this.suspended) return;
        const notes = takeSavedSummary(this.state.notes, summary, noteId === null);
        if (notes !== this.state.notes) this.set({ notes });
      });
      if (keptAs) tellKeptAsNewNote(keptAs, title.trim() || untitled());
      return note;
    } catch (e) {
      if (noteId === null || !noteGone(e)) this.failed(e, epoch);
    } finally {
      this.saving--;
    }
    // The note was deleted meanwhile.
    return this.send("noteGone");
  }

  private failed(e: unknown, epoch: number): never {
    if (epoch === this.documentEpoch) {
      this.unsaved = true;
      this.set({ status: "saveFailed" });
    }
    this.closeError = errorText(e, translate);
    showErrorToast(e);
    throw e;
  }

  /**
   * Saves through the queue. A manual save always writes and may return to
   * the tile; an autosave writes only what an earlier save has not already
   * taken. Answers the note, or null when nothing was written or it failed.
   */
  save(kind: "manual" | "auto"): Promise<Note | null> {
    if (kind === "manual") this.cancelAutosave();
    return this.enqueue(async () => {
      if (kind === "auto" && !this.needsSave()) return null;
      const note = await this.write(kind === "auto" ? "autosave" : "save");
      const s = this.state;
      if (kind === "manual" && s.settings.saveReturnsToTile && s.noteId && s.mode === "pad") {
        await this.switchMode("tile");
      }
      return note;
    }).catch(() => null);
  }

  /** Save, Ctrl+S and the tile menu. */
  manualSave(): Promise<Note | null> {
    return this.save("manual");
  }

  /** Writes what is unsaved, after the saves queued before; false when that failed or the text is held. */
  private flush(looker: Looker): Promise<boolean> {
    this.cancelAutosave();
    return this.enqueue(async () => {
      if (!this.needsSave()) return true;
      return (await this.write(looker)) !== null || !this.needsSave();
    }).catch(() => false);
  }

  /** With autosave on, unsaved text is written before another note comes in; false keeps the note. */
  private async settleBeforeLeaving(): Promise<boolean> {
    if (!this.state.settings.autosave || !this.needsSave()) return true;
    return this.flush("save");
  }

  /** For the first picture of a note without an id: one save, then its id (null when it failed). */
  ensureNote(): Promise<string | null> {
    if (this.state.noteId) return Promise.resolve(this.state.noteId);
    return this.enqueue(async () => this.state.noteId ?? (await this.write("save"))?.id ?? null).catch(() => null);
  }

  // ---- notes in and out ----

  private resetNote(extra: Partial<SurfaceState> = {}): void {
    this.documentEpoch++;
    this.loadGeneration++;
    this.cancelAutosave();
    this.unsaved = false;
    this.set({ noteId: null, title: "", body: "", tab: "new", status: "empty", ...extra });
  }

  private async loadNote(id: string): Promise<boolean> {
    const generation = ++this.loadGeneration;
    const [stat, note] = await readNoteWithStat(id);
    if (generation !== this.loadGeneration) return false;
    this.documentEpoch++;
    this.cancelAutosave();
    this.unsaved = false;
    this.noteFile.took(note, stat);
    this.set({ noteId: note.id, title: note.title, body: note.content, tab: "new", status: "opened" });
    return true;
  }

  /** Clear, and the first tab: a new empty note (nothing is deleted). */
  async clear(): Promise<void> {
    if (!(await this.settleBeforeLeaving())) return;
    this.resetNote();
  }

  showOpenList(): void {
    this.set({ tab: "open" });
  }

  async openFromList(id: string): Promise<void> {
    if (!(await this.settleBeforeLeaving())) return;
    try {
      if (await this.loadNote(id)) await this.switchMode("pad");
    } catch (e) {
      showErrorToast(e);
    }
  }

  async openInEditor(id: string): Promise<void> {
    try {
      await api.openNoteInEditor(id);
    } catch (e) {
      showErrorToast(e);
    }
  }

  // ---- modes ----

  async switchMode(mode: unknown): Promise<void> {
    if (mode !== "pad" && mode !== "tile") return;
    if (mode === this.state.mode) return;
    if (this.state.mode === "tile") {
      this.dragPoint = null;
      const id = this.surfaceNoteId();
      if (id) emit(TILE_UNPINNED, id).catch(() => {});
    }
    this.set({ mode });
    if (mode === "tile") setAlwaysOnTop(true).catch(() => {});
    try {
      // Both modes keep the window where and as large as it is.
      const target = await this.bounds.read();
      await animateBounds(target, this.bounds);
    } catch (e) {
      showErrorToast(e);
    }
  }

  /** The pad's pin button. */
  async pin(): Promise<void> {
    const s = this.state;
    if (!s.noteId) {
      const made = await this.enqueue(() => this.write("save")).then(
        () => true,
        () => false,
      );
      if (!made) return;
    } else if (s.settings.autosave && this.unsaved && !(await this.flush("save"))) {
      return;
    }
    await this.switchMode("tile");
  }

  async copy(): Promise<void> {
    try {
      await writeClipboardText(this.state.body).catch((e) => {
        if (!window.__QUIREPAD__) throw new Error(translate("notepad.error.copyUnsupported", "当前环境不支持复制"));
        throw e;
      });
      this.set({ status: "copied" });
    } catch (e) {
      showErrorToast(e);
    }
  }

  /** An action of the tile menu (or a page event carrying one). */
  runAction(action: unknown): void {
    switch (action) {
      case "copy":
        void this.copy();
        break;
      case "save":
        void this.manualSave();
        break;
      case "switchToPad":
        void this.switchMode("pad");
        break;
      case "close":
        void this.close();
        break;
    }
  }

  // ---- closing ----

  /**
   * Tiles close their window; a pad goes back to the pool of standby windows
   * and starts over empty. Unsaved text is saved first, whatever the autosave
   * setting (Clear is the way to drop it), and a failed save keeps the window
   * open. True when the window went.
   */
  close(): Promise<boolean> {
    // Handed out again while the close that pooled it waits for its answer:
    // this close is the new quick note's, and that one saved none of it.
    if (this.closeRun && this.closeEpoch !== this.activationEpoch) return this.closeRun.then(() => this.close());
    if (this.closeRun) return this.closeRun;
    // A tile whose window is already going.
    if (this.state.closing) return Promise.resolve(true);
    this.closeEpoch = this.activationEpoch;
    this.closeRun = this.runClose().finally(() => (this.closeRun = null));
    return this.closeRun;
  }

  private async runClose(): Promise<boolean> {
    this.set({ closing: true });
    const epoch = this.activationEpoch;
    if (this.needsSave() && !(await this.flush("round"))) {
      this.set({ closing: false });
      return false;
    }
    this.cancelAutosave();
    if (this.state.mode === "tile" || this.label.startsWith("tile-")) {
      try {
        await closeWindow();
      } catch (e) {
        this.set({ closing: false });
        this.closeError = errorText(e, translate);
        showErrorToast(e);
        return false;
      }
      return true;
    }
    this.suspended = true;
    this.noteFile.stop();
    try {
      await api.recycleNotepadWindow(this.label);
    } catch (e) {
      if (epoch !== this.activationEpoch) return true;
      this.suspended = false;
      this.noteFile.start();
      this.set({ closing: false });
      this.closeError = errorText(e, translate);
      showErrorToast(e);
      return false;
    }
    // Handed out again before this answer came: that activation has already
    // reset the pad, and what the user may have typed since must stay.
    if (epoch !== this.activationEpoch) return true;
    this.resetNote({ notes: [], closing: false });
    return true;
  }

  /**
   * The window was closed from outside the page (the window manager, the
   * editor's pin): the page's own close runs, and its outcome answers the
   * native side, which otherwise closes the window after its wait.
   */
  async closeOnRequest(requestId: string): Promise<void> {
    const closed = await this.close();
    const message = closed ? null : this.closeError || translate("notepad.status.saveFailed", "保存失败");
    await api
      .updateInstallPrepareReport(requestId, this.label, closed ? "ready" : "failed", message)
      .catch(() => {});
  }

  // ---- configuration ----

  /**
   * Takes the surface settings from a configuration record. At start-up a
   * missing key gives its default; later a missing key keeps its value.
   */
  applyConfig(config: AppConfig | null | undefined, initial = false): void {
    const c = config && typeof config === "object" ? config : {};
    const s = this.state.settings;
    const flag = (v: unknown, keep: boolean, fallback: boolean) =>
      typeof v === "boolean" ? v : initial ? fallback : keep;
    const settings: SurfaceSettings = {
      autosave: flag(c.noteSurfaceAutoSave, s.autosave, false),
      tileColor: typeof c.tileColor === "string" ? normalizeTileColor(c.tileColor) : s.tileColor,
      tileColorMode: typeof c.tileColorMode === "string" ? c.tileColorMode : initial ? "system" : s.tileColorMode,
      fontSize:
        typeof c.surfaceFontSize === "number" && Number.isFinite(c.surfaceFontSize)
          ? c.surfaceFontSize
          : initial
            ? 14
            : s.fontSize,
      renderMarkdown: flag(c.tileRenderMarkdown, s.renderMarkdown, false),
      doubleClickToEdit: flag(c.tileDoubleClickToEdit, s.doubleClickToEdit, false),
      saveReturnsToTile: flag(c.tileSaveReturnsToPin, s.saveReturnsToTile, false),
    };
    if (!settings.doubleClickToEdit) this.dragPoint = null;
    this.set({ settings, tileColor: effectiveTileColor(settings.tileColorMode, settings.tileColor) });
    if (settings.autosave !== s.autosave) this.scheduleAutosave();
  }

  /** The page's theme changed: a tile that follows the theme changes with it. */
  onThemeChanged(): void {
    const { tileColorMode, tileColor } = this.state.settings;
    const next = effectiveTileColor(tileColorMode, tileColor);
    if (next !== this.state.tileColor) this.set({ tileColor: next });
  }

  // ---- moving the window ----

  /** Whether the pointer is followed for a deferred tile drag. */
  followsPointer(): boolean {
    return this.state.mode === "tile" && this.state.settings.doubleClickToEdit;
  }

  /**
   * A press on the pad header or the tile card. A tile that edits on
   * double-click defers the drag until the pointer has travelled, so the
   * first click of a double-click does not start a native drag that would
   * swallow the second.
   */
  pressToMove(press: PointerPress): void {
    if (press.button !== 0) return;
    if (this.followsPointer()) {
      if (press.detail <= 1) this.dragPoint = { x: press.screenX, y: press.screenY };
      return;
    }
    startDragging().catch(() => {});
  }

  pointerMoved(buttons: number, screenX: number, screenY: number): void {
    const from = this.dragPoint;
    if (!from) return;
    if ((buttons & 1) === 0) {
      this.dragPoint = null;
      return;
    }
    const dx = screenX - from.x;
    const dy = screenY - from.y;
    if (Math.hypot(dx, dy) < DRAG_THRESHOLD_PX) return;
    this.dragPoint = null;
    api.startWindowDragWithOffset(dx, dy).catch(() => {});
  }

  pointerReleased(): void {
    this.dragPoint = null;
  }

  /** A double-click on the tile card; true when it switched to the pad. */
  doubleClickTile(): boolean {
    if (!this.state.settings.doubleClickToEdit || this.state.mode !== "tile") return false;
    this.dragPoint = null;
    void this.switchMode("pad");
    return true;
  }

  // ---- install preparation ----

  /** Answers the updater's "save everything" round for this window. */
  async prepareInstall(requestId: string): Promise<void> {
    const label = currentWindowLabel("notepad");
    let status: "ready" | "failed" = "ready";
    let message: string | null = null;
    try {
      if (this.needsSave()) {
        this.cancelAutosave();
        await this.enqueue(() => (this.needsSave() ? this.write("round") : Promise.resolve(null)));
      }
    } catch (e) {
      status = "failed";
      message = errorText(e, translate);
    }
    try {
      await api.updateInstallPrepareReport(requestId, label, status, message);
    } catch (e) {
      await api.updateInstallPrepareReport(requestId, label, "failed", errorText(e, translate)).catch(() => {});
    }
  }
}
