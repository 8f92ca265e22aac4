// Notes for the stores' tests, and the native side's note files kept in
// memory: every write moves the file's modification time and size, as the
// page's following of its files sees them, and another program or another
// window of the application can write a note behind the page's back.
import type { Note } from "../notes/model";

export interface Deferred<T = void> {
  promise: Promise<T>;
  resolve(v: T): void;
  reject(e: unknown): void;
}

export function deferred<T = void>(): Deferred<T> {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((a, b) => ((resolve = a), (reject = b)));
  return { promise, resolve, reject };
}

/** A stored note; `updatedAt` orders longer ids as newer unless `over` says otherwise. */
export function fullNote(id: string, content = `body of ${id}`, over: Partial<Note> = {}): Note {
  return {
    id,
    title: `title ${id}`,
    fileName: `${id}.md`,
    category: "",
    createdAt: "2024-01-01T00:00:00Z",
    updatedAt: `2024-01-0${id.length}T00:00:00Z`,
    wordCount: content.length,
    content,
    ...over,
  };
}

export function noteFiles(initial: Note[]) {
  const notes = new Map(initial.map((n) => [n.id, n]));
  const files = new Map(initial.map((n) => [n.id, { modifiedAt: 1, size: n.content.length }]));
  let clock = 10;
  /** A time in the index later than any before it, as each save stamps. */
  const stamp = () => `2099-${clock++}`;
  /** The note's file written with `content`; answers its new version. */
  const wrote = (id: string, content: string) => {
    files.set(id, { modifiedAt: (files.get(id)?.modifiedAt ?? 0) + 1000, size: new TextEncoder().encode(content).length });
    return { ...files.get(id)! };
  };
  /** Another program writes the note's file (`sed -i`, `printf >>`): the index keeps its entry. */
  const outsideEdit = (id: string, content: string) => {
    notes.set(id, { ...notes.get(id)!, content });
    wrote(id, content);
  };
  /** Another window of the application saves the note: its index entry moves with the file. */
  const otherWindowSaves = (id: string, content: string) => {
    notes.set(id, { ...notes.get(id)!, content, updatedAt: stamp() });
    wrote(id, content);
  };
  /**
   * Another program removes the note's file (`rm`): the index keeps its
   * entry; the next write puts it back, and so does the returned restore
   * (from the trash: the same version).
   */
  const outsideRemove = (id: string) => {
    const version = files.get(id)!;
    files.delete(id);
    return () => void files.set(id, version);
  };
  /** The list as `notes_list` answers it, newest first. */
  const list = () =>
    [...notes.values()]
      .map(({ content, ...n }) => ({ ...n, preview: content.slice(0, 80) }))
      .sort((a, b) => (a.updatedAt < b.updatedAt ? 1 : -1));
  /** `notes_get`. */
  const get = (a: unknown) => {
    const n = notes.get((a as { id: string }).id);
    if (!n) throw { code: "noteNotFound", message: "gone" };
    return n;
  };
  return { notes, files, stamp, wrote, outsideEdit, outsideRemove, otherWindowSaves, list, get };
}
