import { describe, expect, it } from "vitest";
import {
  displayTitle,
  exportFileName,
  filterNotes,
  groupNotes,
  keepUnchanged,
  kilobytes,
  normalizeViewMode,
  regroupNotes,
  shortDate,
  shortTime,
  summaryFromNote,
  textStats,
  upsertSummary,
  type NoteSummary,
} from "./model";

const U = "无标题笔记";

function note(id: string, over: Partial<NoteSummary> = {}): NoteSummary {
  return {
    id,
    title: id,
    fileName: `${id}.md`,
    category: "",
    createdAt: "2024-01-01T00:00:00Z",
    updatedAt: "2024-01-01T00:00:00Z",
    wordCount: 0,
    preview: "",
    ...over,
  };
}

describe("displayTitle", () => {
  it.each([
    [" 标题 ", "anything", "标题"],
    ["   ", "  第一行 正文  ", "第一行 正文"],
    ["", "一二三四五六七八九十一二三四五六七八九十多出来", "一二三四五六七八九十一二三四五六七八九十"],
    ["", "😀".repeat(25), "😀".repeat(20)],
    ["", "   ", U],
  ])("title %j, preview %j → %j", (title, preview, expected) => {
    expect(displayTitle({ title, preview }, U)).toBe(expected);
  });
});

describe("exportFileName", () => {
  it.each([
    ["two words", "two_words.md"],
    [": /", `${U}.md`],
    ["", `${U}.md`],
    ['a<b>c:d"e/f\\g|h?i*j', "a_b_c_d_e_f_g_h_i_j.md"],
    ["  lead\t\ttab  ", "lead_tab.md"],
    ["__x__  __y__", "x_y.md"],
    ["ctrl\u0001char", "ctrl_char.md"],
    ["x".repeat(100), `${"x".repeat(80)}.md`],
    ["青".repeat(90), `${"青".repeat(80)}.md`],
  ])("%j → %j", (title, expected) => {
    expect(exportFileName(title, U)).toBe(expected);
  });
});

describe("short date and time", () => {
  it("read local time with two digits each", () => {
    const local = new Date(2024, 2, 5, 7, 9).toISOString();
    expect(shortDate(local)).toBe("03-05");
    expect(shortTime(local)).toBe("07:09");
  });
  it.each([[""], ["not a time"], [null], [undefined]])("%j is unreadable", (value) => {
    expect(shortDate(value)).toBe("--");
    expect(shortTime(value)).toBe("--:--");
  });
});

describe("normalizeViewMode", () => {
  it.each([
    ["edit", "edit"],
    ["split", "split"],
    ["preview", "preview"],
    ["Preview", "split"],
    ["", "split"],
    [undefined, "split"],
  ])("%j → %s", (value, expected) => expect(normalizeViewMode(value)).toBe(expected));
});

describe("summaries", () => {
  it("a full note becomes a summary whose preview collapses white space to 80 characters", () => {
    const s = summaryFromNote({
      id: "a",
      title: "t",
      fileName: "a_t.md",
      category: "c",
      createdAt: "1",
      updatedAt: "2",
      wordCount: 3,
      content: `  one\n\n two\tthree ${"x".repeat(100)}`,
      fileStat: { modifiedAt: 1, size: 2 },
    });
    expect(s.preview).toBe(`one two three ${"x".repeat(66)}`);
    expect(s).not.toHaveProperty("content");
    expect(s).not.toHaveProperty("fileStat");
    expect(s.category).toBe("c");
  });

  it.each([
    ["leading, trailing and repeated white space", " \t one\n\n  two  ", "one two"],
    ["white space only", " \n\t ", ""],
    ["the engine's other spaces", "a\u00a0b\u3000c\u2028\u2029d\ufeffe", "a b c d e"],
    ["eighty characters, then a space and more", `${"x".repeat(80)} y`, "x".repeat(80)],
    ["a space as the eightieth character", `${"x".repeat(79)}   y`, `${"x".repeat(79)} `],
    ["characters beyond the first plane count once", "😀".repeat(100), "😀".repeat(80)],
    ["a long note: only its start", `# start\n\n${"word ".repeat(400000)}`, `# start ${"word ".repeat(14)}wo`],
  ])("the preview of %s", (_n, content, preview) => {
    const s = summaryFromNote({ id: "a", title: "", fileName: "a.md", category: "", createdAt: "1", updatedAt: "2", wordCount: 0, content });
    expect(s.preview).toBe(preview);
  });

  it("upsert replaces by id or adds, newest first", () => {
    const list = [note("a", { updatedAt: "2024-01-03" }), note("b", { updatedAt: "2024-01-02" })];
    const replaced = upsertSummary(list, note("b", { updatedAt: "2024-01-04", title: "new" }));
    expect(replaced.map((n) => [n.id, n.title])).toEqual([
      ["b", "new"],
      ["a", "a"],
    ]);
    expect(upsertSummary(list, note("c", { updatedAt: "2024-01-01" })).map((n) => n.id)).toEqual(["a", "b", "c"]);
    expect(list.map((n) => n.id)).toEqual(["a", "b"]);
  });

  // Times as days of one month; the list newest first unless the row says otherwise.
  const at = (ids: string, days: string) => ids.split("").map((id, i) => note(id, { updatedAt: `2024-01-${days.split(" ")[i]}` }));
  it.each([
    ["saved where it stood, at the top", "abc", "09 05 03", ["a", "10"], "abc"],
    ["saved further down: to the top", "abc", "09 05 03", ["c", "10"], "cab"],
    ["an older time: into its place", "abc", "09 05 03", ["a", "04"], "bac"],
    ["a time others have: in front of them", "abcd", "09 05 05 03", ["d", "05"], "adbc"],
    ["a new note in the middle", "abc", "09 05 03", ["x", "06"], "axbc"],
    ["a new note last", "abc", "09 05 03", ["x", "01"], "abcx"],
    ["a list out of order is put in order", "abc", "03 09 05", ["x", "04"], "bcxa"],
  ])("upsert: %s", (_, ids, days, [id, day], order) => {
    const list = at(ids, days);
    const out = upsertSummary(list, note(id, { updatedAt: `2024-01-${day}`, title: "saved" }));
    expect(out.map((n) => n.id).join("")).toBe(order);
    expect(out.filter((n) => n.title === "saved").map((n) => n.id)).toEqual([id]);
    expect(list.map((n) => n.id).join("")).toBe(ids);
  });

  it("upsert of a summary the list holds as it is gives back the list itself", () => {
    const list = [note("a", { updatedAt: "2024-01-03" }), note("b", { updatedAt: "2024-01-02" })];
    expect(upsertSummary(list, { ...list[1] })).toBe(list);
    expect(upsertSummary(list, { ...list[1], preview: "new" })).not.toBe(list);
  });
});

describe("filterNotes", () => {
  const notes = [
    note("1", { title: "Groceries", preview: "milk" }),
    note("2", { title: "", preview: "Plans for Spring", fileName: "2_.md" }),
    note("3", { title: "x", fileName: "3_Budget.md" }),
  ];
  it.each([
    ["", ["1", "2", "3"]],
    ["   ", ["1", "2", "3"]],
    [" MILK ", ["1"]],
    ["spring", ["2"]],
    ["budget", ["3"]],
    ["nothing", []],
  ])("%j → %j", (q, ids) => {
    expect(filterNotes(notes, q, U).map((n) => n.id)).toEqual(ids);
  });
  it("matches the untitled text of a note without title and preview", () => {
    expect(filterNotes([note("e", { title: "", preview: "" })], "无标题", U).map((n) => n.id)).toEqual(["e"]);
  });
  it("follows a change of the untitled text for the same summaries", () => {
    const blank = [note("e", { title: "", preview: "" })];
    expect(filterNotes(blank, "无标题", U)).toHaveLength(1);
    expect(filterNotes(blank, "untitled", "Untitled note")).toHaveLength(1);
    expect(filterNotes(blank, "无标题", "Untitled note")).toHaveLength(0);
  });
});

describe("keepUnchanged", () => {
  const a = note("a", { updatedAt: "2024-01-03T00:00:00Z" });
  const b = note("b", { updatedAt: "2024-01-02T00:00:00Z" });
  const c = note("c", { updatedAt: "2024-01-01T00:00:00Z" });
  const held = [a, b, c];
  const copy = (n: NoteSummary, over: Partial<NoteSummary> = {}) => ({ ...n, ...over });

  it("gives back the held list itself when a reload changed nothing", () => {
    expect(keepUnchanged(held, [copy(a), copy(b), copy(c)])).toBe(held);
  });

  it.each([
    ["one note saved again moves first", () => [copy(c, { updatedAt: "2024-01-04T00:00:00Z" }), copy(a), copy(b)], ["c"]],
    ["one preview changed in place", () => [copy(a), copy(b, { preview: "new" }), copy(c)], ["b"]],
    ["one note gone", () => [copy(a), copy(c)], []],
    ["one note added", () => [note("d"), copy(a), copy(b), copy(c)], ["d"]],
    ["a category changed", () => [copy(a, { category: "Work" }), copy(b), copy(c)], ["a"]],
  ])("%s: only the changed summaries are new objects", (_, fresh, changed) => {
    const out = keepUnchanged(held, fresh());
    expect(out).not.toBe(held);
    const renewed = out.filter((n) => !held.includes(n)).map((n) => n.id);
    expect(renewed).toEqual(changed);
    expect(out.map((n) => n.id)).toEqual(fresh().map((n) => n.id));
  });

  it("takes an answer that is not a list as none", () => {
    expect(keepUnchanged(held, null as unknown as NoteSummary[])).toEqual([]);
  });
});

describe("groupNotes", () => {
  it("orders empty folders first, then by name, uncategorised last, notes newest first", () => {
    const notes = [
      note("a", { category: "Work", updatedAt: "2024-01-01" }),
      note("b", { category: "Work", updatedAt: "2024-01-05" }),
      note("c", { category: "", updatedAt: "2024-01-02" }),
      note("d", { category: "Orphan", updatedAt: "2024-01-03" }),
    ];
    const groups = groupNotes(notes, ["Work", "Zeta", "Alpha"]);
    expect(groups.map((g) => [g.category, g.notes.map((n) => n.id)])).toEqual([
      ["Alpha", []],
      ["Zeta", []],
      ["Orphan", ["d"]],
      ["Work", ["b", "a"]],
      ["", ["c"]],
    ]);
  });

  it("a search that only a category's notes lack still shows that category, empty", () => {
    const notes = [note("a", { title: "keep", category: "" }), note("b", { title: "drop", category: "Work" })];
    const groups = groupNotes(filterNotes(notes, "keep", U), ["Work"]);
    expect(groups).toEqual([
      { category: "Work", notes: [] },
      { category: "", notes: [notes[0]] },
    ]);
  });
});

describe("regroupNotes", () => {
  const CATEGORIES = ["Work", "Zeta"];
  const list = () => [
    note("a", { category: "Work", updatedAt: "2024-01-09" }),
    note("b", { category: "", updatedAt: "2024-01-08" }),
    note("c", { category: "Zeta", updatedAt: "2024-01-07" }),
    note("d", { category: "Work", updatedAt: "2024-01-06" }),
  ];
  const replaced = (notes: NoteSummary[], i: number, over: Partial<NoteSummary>) =>
    notes.map((n, j) => (j === i ? { ...n, ...over } : n));
  // Each row: the list after the first grouping, and whether only the changed group is new.
  it.each<[string, (notes: NoteSummary[]) => NoteSummary[], boolean]>([
    ["a summary saved where it stood", (n) => replaced(n, 0, { preview: "saved", updatedAt: "2024-01-10" }), true],
    ["a summary saved in place lower down", (n) => replaced(n, 3, { preview: "saved", updatedAt: "2024-01-065" }), true],
    ["a note moved to another category", (n) => replaced(n, 3, { category: "Zeta" }), false],
    ["a note moved out of its category", (n) => replaced(n, 0, { category: "" }), false],
    ["a saved note that moves up", (n) => [{ ...n[3], updatedAt: "2024-01-10" }, n[0], n[1], n[2]], false],
    ["a list out of order", (n) => replaced(n, 3, { updatedAt: "2024-01-11" }), false],
    ["a note gone", (n) => n.slice(1), false],
    ["two summaries replaced", (n) => replaced(replaced(n, 0, { preview: "x" }), 2, { preview: "y" }), false],
    ["another note in the same place", (n) => replaced(n, 1, { id: "x" }), false],
  ])("%s: the groups groupNotes makes", (_, change, patched) => {
    const first = regroupNotes(null, list(), CATEGORIES);
    const notes = change(first.notes as NoteSummary[]);
    const next = regroupNotes(first, notes, CATEGORIES);
    expect(next.groups).toEqual(groupNotes(notes, CATEGORIES));
    const kept = next.groups.filter((g, i) => g === first.groups[i]);
    expect(kept.length).toBe(patched ? first.groups.length - 1 : 0);
  });

  it("other categories group the list anew", () => {
    const first = regroupNotes(null, list(), CATEGORIES);
    const notes = replaced(first.notes as NoteSummary[], 0, { preview: "saved" });
    expect(regroupNotes(first, notes, ["Alpha", ...CATEGORIES]).groups).toEqual(groupNotes(notes, ["Alpha", ...CATEGORIES]));
  });
});

describe("textStats", () => {
  it.each([
    ["", 0, 1, 0, "0.0"],
    ["a\nb", 2, 2, 3, "0.0"],
    ["青 简\t", 2, 1, 8, "0.0"],
    ["😀 x", 2, 1, 6, "0.0"],
    ["\u3000\u00a0z", 1, 1, 6, "0.0"],
    ["x".repeat(1536), 1536, 1, 1536, "1.5"],
  ])("%j: %i characters, %i lines, %i bytes, %s KB", (text, characters, lines, bytes, kb) => {
    const s = textStats(text);
    expect(s).toEqual({ characters, lines, bytes });
    expect(kilobytes(s.bytes)).toBe(kb);
    expect(s.bytes).toBe(new TextEncoder().encode(text).length);
  });
});
