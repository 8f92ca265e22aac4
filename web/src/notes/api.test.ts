import { afterEach, describe, expect, it } from "vitest";
import { installFakeBridge, type FakeBridge } from "../testing/fakeBridge";
import { notesGet, notesListLatest, rowsKeptFromDisk } from "./api";
import type { NoteSummary } from "./model";

describe("notesListLatest", () => {
  let bridge: FakeBridge | null = null;
  afterEach(() => bridge?.remove());

  // Answers held back and released in the order a test chooses.
  function heldAnswers() {
    const pending: ((v: NoteSummary[]) => void)[] = [];
    bridge = installFakeBridge({ notes_list: () => new Promise<NoteSummary[]>((r) => pending.push(r)) });
    return pending;
  }
  const list = (id: string) => [{ id } as NoteSummary];

  it("drops a list answered after a newer one was taken", async () => {
    const pending = heldAnswers();
    const older = notesListLatest();
    const newer = notesListLatest();
    pending[1](list("new"));
    expect(await newer).toEqual(list("new"));
    pending[0](list("old"));
    expect(await older).toBeNull();
  });

  it("takes every answer that comes back in order", async () => {
    const pending = heldAnswers();
    const first = notesListLatest();
    const second = notesListLatest();
    pending[0](list("one"));
    expect(await first).toEqual(list("one"));
    pending[1](list("two"));
    expect(await second).toEqual(list("two"));
  });
});

describe("notesListLatest with list versions", () => {
  let bridge: FakeBridge | null = null;
  afterEach(() => bridge?.remove());

  const n = (id: string, updatedAt: string) => ({ id, updatedAt }) as NoteSummary;
  const a = n("a", "3");
  const b = n("b", "2");
  const c = n("c", "1");

  // Answers from a script, recording the version each request named.
  function scripted(replies: unknown[]) {
    const named: (string | undefined)[] = [];
    bridge = installFakeBridge({
      notes_list: (_args, options) => {
        named.push(options?.headers?.["x-list-since"]);
        return replies.shift();
      },
    });
    return named;
  }

  it("names the version it holds and brings its list up to date from the change", async () => {
    const a2 = n("a", "4");
    const named = scripted([
      { version: "s-1", notes: [a, b, c] },
      { version: "s-2", since: "s-1", changed: [{ at: 0, note: a2 }], removed: ["b"] },
      { version: "s-2", since: "s-2", changed: [], removed: [] },
    ]);
    const first = await notesListLatest();
    expect(first).toEqual([a, b, c]);
    const second = await notesListLatest();
    expect(second).toEqual([a2, c]);
    expect(second![1]).toBe(first![2]);
    expect(await notesListLatest()).toBe(second);
    // The first request of a page holds nothing the native side knows.
    expect(named.slice(1)).toEqual(["s-1", "s-2"]);
    expect(named[0]).not.toMatch(/^s-/);
  });

  it("asks for the whole list when a change does not fit what it holds", async () => {
    const named = scripted([
      { version: "t-1", notes: [a, b] },
      { version: "t-3", since: "t-0", changed: [], removed: ["a"] },
      { version: "t-3", notes: [c] },
    ]);
    await notesListLatest();
    expect(await notesListLatest()).toEqual([c]);
    expect(named[1]).toBe("t-1");
    expect(named[2]).not.toMatch(/^t-/);
  });

  it("keeps the version of the newest request, not of an answer that came back late", async () => {
    const pending: ((v: unknown) => void)[] = [];
    const named: (string | undefined)[] = [];
    bridge = installFakeBridge({
      notes_list: (_args, options) => {
        named.push(options?.headers?.["x-list-since"]);
        return new Promise((r) => pending.push(r));
      },
    });
    const older = notesListLatest();
    const newer = notesListLatest();
    pending[1]({ version: "u-2", notes: [a, b] });
    expect(await newer).toEqual([a, b]);
    pending[0]({ version: "u-1", notes: [c] });
    expect(await older).toBeNull();
    const next = notesListLatest();
    pending[2]({ version: "u-2", since: "u-2", changed: [], removed: [] });
    expect(await next).toEqual([a, b]);
    expect(named[2]).toBe("u-2");
  });
});

describe("rows of notes whose file another program wrote", () => {
  let bridge: FakeBridge | null = null;
  afterEach(() => bridge?.remove());

  const indexed = (updatedAt: string, wordCount: number, preview: string) =>
    ({ id: "a", title: "t", fileName: "a.md", category: "", createdAt: "1", updatedAt, wordCount, preview }) as NoteSummary;

  it("show the count and preview of the text read from the file until a save moves the index entry", async () => {
    const index = { row: indexed("1", 4, "beta") };
    const { preview: _p, ...entry } = index.row;
    let content = "beta";
    bridge = installFakeBridge({
      notes_list: () => [index.row],
      notes_get: () => ({ ...entry, content }),
    });
    expect(await notesListLatest()).toEqual([index.row]);
    // A same-size edit from a shell, then a line appended: the index still says "beta".
    for (const [disk, count, preview] of [
      ["GAMA", 4, "GAMA"],
      ["GAMA\nmore words", 13, "GAMA more words"],
    ] as const) {
      content = disk;
      await notesGet("a");
      expect(await notesListLatest()).toMatchObject([{ wordCount: count, preview }]);
    }
    // A save writes the index entry anew: it is shown as it is.
    index.row = indexed("2", 2, "ok");
    expect(await notesListLatest()).toEqual([index.row]);
  });

  it("are kept only while they differ from the index and their note is listed", async () => {
    const row = (id: string, updatedAt: string, preview: string) =>
      ({ id, title: id, fileName: `${id}.md`, category: "", createdAt: "1", updatedAt, wordCount: 1, preview }) as NoteSummary;
    let listed = [row("same", "1", "x"), row("outside", "1", "x"), row("saved", "1", "x"), row("deleted", "1", "x")];
    const disk: Record<string, string> = { same: "x", outside: "y", saved: "y", deleted: "y" };
    bridge = installFakeBridge({
      notes_list: () => listed,
      notes_get: (args) => {
        const { id } = args as { id: string };
        const { preview: _p, ...entry } = listed.find((n) => n.id === id)!;
        return { ...entry, content: disk[id] };
      },
    });
    await notesListLatest();
    for (const id of Object.keys(disk)) await notesGet(id);
    // "same": the file says what the index says.
    expect(await notesListLatest()).toMatchObject([{ preview: "x" }, { preview: "y" }, { preview: "y" }, { preview: "y" }]);
    expect(rowsKeptFromDisk()).toBe(3);
    // "saved" written anew by the app, "deleted" gone from the store.
    listed = [listed[0], listed[1], row("saved", "2", "z")];
    expect(await notesListLatest()).toMatchObject([{ preview: "x" }, { preview: "y" }, { preview: "z" }]);
    expect(rowsKeptFromDisk()).toBe(1);
  });
});
