import { describe, expect, it } from "vitest";
import { applyListReply, type HeldList, type ListReply } from "./listReply";
import type { NoteSummary } from "./model";

const note = (id: string, updatedAt: string, extra: Partial<NoteSummary> = {}): NoteSummary => ({
  id,
  title: id,
  fileName: `${id}.md`,
  category: "",
  createdAt: "2025-01-01T00:00:00Z",
  updatedAt,
  wordCount: 1,
  preview: id,
  ...extra,
});

// Newest first, as the list is answered.
const a = note("a", "2025-01-04T00:00:00Z");
const b = note("b", "2025-01-03T00:00:00Z");
const c = note("c", "2025-01-02T00:00:00Z", { category: "Work" });
const d = note("d", "2025-01-01T00:00:00Z");
const held: HeldList = { version: "v1", notes: [a, b, c, d] };
const change = (changed: [number, NoteSummary][], removed: string[] = []): ListReply => ({
  version: "v2",
  since: "v1",
  changed: changed.map(([at, n]) => ({ at, note: n })),
  removed,
});

describe("applyListReply", () => {
  const cSaved = { ...c, updatedAt: "2025-01-05T00:00:00Z", preview: "c saved" };
  const e = note("e", "2025-01-06T00:00:00Z");
  const bMoved = { ...b, category: "Work" };
  const rows: { what: string; reply: ListReply; list: NoteSummary[] }[] = [
    { what: "a saved note moves first", reply: change([[0, cSaved]]), list: [cSaved, a, b, d] },
    { what: "a new note is put at its place", reply: change([[0, e]]), list: [e, a, b, c, d] },
    { what: "a deleted note goes", reply: change([], ["b"]), list: [a, c, d] },
    { what: "the last note deleted", reply: change([], ["d"]), list: [a, b, c] },
    { what: "a note moved to a category stays in place", reply: change([[1, bMoved]]), list: [a, bMoved, c, d] },
    {
      what: "a save, a new note and a delete at once",
      reply: change([[0, e], [1, cSaved]], ["a"]),
      list: [e, cSaved, b, d],
    },
    { what: "every note deleted", reply: change([], ["a", "b", "c", "d"]), list: [] },
    { what: "a whole list replaces the held one", reply: { version: "v9", notes: [d, a] }, list: [d, a] },
    { what: "a bare list replaces the held one", reply: [b], list: [b] },
  ];
  it.each(rows)("$what", ({ reply, list }) => {
    const merged = applyListReply(held, reply);
    expect(merged).toEqual(list);
    // Summaries that did not change stay the very objects held, so their
    // rows do not draw again.
    for (const n of merged!) {
      const before = held.notes.find((h) => h.id === n.id);
      if (before && JSON.stringify(before) === JSON.stringify(n) && "since" in reply) expect(n).toBe(before);
    }
  });

  it("gives back the held list itself when nothing changed", () => {
    expect(applyListReply(held, change([]))).toBe(held.notes);
  });

  it.each([
    { what: "a change of another version", held, reply: { ...change([[0, e]]), since: "v0" } as ListReply },
    { what: "a change while nothing is held", held: null, reply: change([[0, e]]) },
    { what: "a place past the end", held, reply: change([[5, e]]) },
    { what: "two notes at one place", held, reply: change([[0, e], [0, cSaved]]) },
  ])("cannot apply $what", ({ held, reply }) => {
    expect(applyListReply(held, reply)).toBeNull();
  });
});
