import { afterEach, describe, expect, it } from "vitest";
import { installFakeBridge, type FakeBridge } from "../testing/fakeBridge";
import { notesListLatest } from "./api";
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
