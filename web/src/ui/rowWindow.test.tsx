import { act } from "react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { I18nextProvider, i18n, initI18n } from "../i18n";
import { MainWindow } from "../main/MainWindow";
import type { NoteSummary } from "../notes/model";
import { NoteSurface } from "../surface/NoteSurface";
import { SurfaceStore } from "../surface/store";
import { installFakeBridge, type FakeBridge } from "../testing/fakeBridge";
import { flush, render, type Rendered } from "../testing/render";

// Only the rows of the two lists ask for a note's display title, so its
// calls tell which rows were drawn.
const drawn = vi.hoisted(() => [] as string[]);
vi.mock("../notes/model", async (original) => {
  const model = await original<typeof import("../notes/model")>();
  return {
    ...model,
    displayTitle: (n: NoteSummary, untitled: string) => {
      drawn.push(n.id);
      return model.displayTitle(n, untitled);
    },
  };
});

// jsdom measures every element 0 high, and then every row fits the screen:
// a measured row gets a height here, so the window holds a screenful.
const ROW = 60;
const SCREEN = 800; // what testing/render gives the lists' scrollers
const offsetHeight = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "offsetHeight")!;
beforeAll(() => {
  initI18n("zh-CN");
  Object.defineProperty(HTMLElement.prototype, "offsetHeight", {
    configurable: true,
    get(this: HTMLElement) {
      return this.hasAttribute("data-index") && this.querySelector("[data-note-id]") ? ROW : offsetHeight.get!.call(this);
    },
  });
});
afterAll(() => {
  Object.defineProperty(HTMLElement.prototype, "offsetHeight", offsetHeight);
});

let bridge: FakeBridge;
let view: Rendered | undefined;
afterEach(() => {
  view?.unmount();
  view = undefined;
  bridge?.remove();
  drawn.length = 0;
});

const COUNT = 3000;
// Newest first, as the native side lists them; every third one has tea.
const stamp = (i: number) => new Date(Date.UTC(2024, 0, 1) + (COUNT - i) * 60_000).toISOString();
const summary = (i: number): NoteSummary => ({
  id: `n${i}`,
  title: `Note ${i}`,
  fileName: `n${i}.md`,
  category: "",
  createdAt: stamp(i),
  updatedAt: stamp(i),
  wordCount: 10,
  preview: i % 3 === 0 ? "green tea" : "black coffee",
});

// What notes_list answers; every answer is new objects, as parsed JSON is.
let listed: NoteSummary[] = [];
const commands = {
  notes_list: () => listed.map((n) => ({ ...n })),
  notes_get: (a: unknown) => {
    const { preview, ...note } = listed.find((n) => n.id === (a as { id: string }).id)!;
    return { ...note, content: preview };
  },
  categories_list: () => [],
  images_get_base_dir: () => "/d",
  config_get: () => ({ locale: "zh-CN", defaultViewMode: "edit", noteAutoSave: true, noteSurfaceAutoSave: true, dataDir: "/d" }),
};

async function openSidebar() {
  bridge = installFakeBridge({ ...commands, update_status: () => ({ status: "idle" }), "plugin:window|is_maximized": () => false });
  view = render(
    <I18nextProvider i18n={i18n}>
      <MainWindow />
    </I18nextProvider>,
  );
  await act(() => new Promise((r) => setTimeout(r, 100)));
  await flush();
}

async function openPadList() {
  bridge = installFakeBridge({ ...commands, "plugin:window|show": () => null, "plugin:window|set_focus": () => null }, "notepad-1");
  const store = new SurfaceStore({
    label: "notepad-1",
    mode: "pad",
    bounds: { read: async () => ({ x: 0, y: 0, width: 260, height: 260 }), write: async () => {}, frame: null, now: () => 0 },
  });
  view = render(
    <I18nextProvider i18n={i18n}>
      <NoteSurface store={store} />
    </I18nextProvider>,
  );
  for (let i = 0; i < 100 && store.getState().focusBodyKey === 0; i++) await act(() => new Promise((r) => setTimeout(r, 10)));
  await flush();
  act(() => document.querySelector<HTMLElement>('[data-testid="surface-tab-open"]')!.click());
  await flush();
}

const LISTS = [
  { name: "sidebar", open: openSidebar, list: "note-list", row: "note-row", search: "search" },
  { name: "open list of a notepad", open: openPadList, list: "surface-list", row: "surface-note-row", search: "surface-search" },
];

describe.each(LISTS)("the $name with thousands of notes", ({ open, list, row, search }) => {
  const rows = () => [...document.querySelectorAll<HTMLElement>(`[data-testid="${row}"]`)];
  const byId = () => new Map(rows().map((r) => [r.dataset.noteId!, r]));
  const ids = () => rows().map((r) => r.dataset.noteId);
  const scroller = () => document.querySelector<HTMLElement>(`[data-testid="${list}"]`)!;
  beforeEach(() => {
    listed = Array.from({ length: COUNT }, (_, i) => summary(i));
  });

  async function searchFor(text: string) {
    const input = document.querySelector<HTMLInputElement>(`[data-testid="${search}"]`)!;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, text);
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await flush();
  }

  it("holds only the rows near the visible part, and a scroll draws the rows it shows", async () => {
    await open();
    const el = scroller();
    // The drawn rows cover the visible part, and the spacer above stands in for the rows before them.
    const covers = (top: number) => {
      const spacer = rows()[0].closest("[data-index]")!.previousElementSibling as HTMLElement | null;
      const above = spacer?.hasAttribute("aria-hidden") ? parseFloat(spacer.style.height) : 0;
      expect(above).toBeLessThanOrEqual(top);
      expect(above + rows().length * ROW).toBeGreaterThanOrEqual(top + SCREEN);
      expect(rows().length).toBeLessThan(100);
    };
    expect(ids()[0]).toBe("n0");
    covers(0);

    // jsdom does not scroll: the scroller reports the offset a scroll would leave.
    for (const top of [1500 * ROW, 40 * ROW]) {
      Object.defineProperty(el, "scrollTop", { configurable: true, writable: true, value: top });
      await act(async () => {
        el.dispatchEvent(new Event("scroll"));
      });
      await flush();
      expect(ids()).not.toContain("n0");
      covers(top);
    }
  });

  it("a reload in which one note changed keeps every other row's element and draws only that row again", async () => {
    await open();
    const before = byId();
    // Note 5 was edited: newer than all, so it comes first now.
    listed = [{ ...summary(5), title: "Edited", updatedAt: "2030-01-01T00:00:00Z" }, ...listed.filter((n) => n.id !== "n5")];
    drawn.length = 0;
    act(() => bridge.fire("notes-changed"));
    await flush();
    await flush();

    const after = byId();
    expect(ids().slice(0, 3)).toEqual(["n5", "n0", "n1"]);
    expect(after.get("n5")?.textContent).toContain("Edited");
    // The edited row too keeps its element: React writes its new text into it.
    for (const [id, el] of after) if (before.has(id)) expect(el, id).toBe(before.get(id));
    expect([...new Set(drawn)]).toEqual(["n5"]);
  });

  it("a search keystroke keeps the rows it still shows, and clearing it brings the whole list back", async () => {
    await open();
    // Every title ("Note") holds "te": still the whole list, then one key more leaves a third.
    await searchFor("te");
    const all = byId();

    drawn.length = 0;
    await searchFor("tea");
    expect(ids().slice(0, 4)).toEqual(["n0", "n3", "n6", "n9"]);
    const kept = [...all.keys()].filter((id) => Number(id.slice(1)) % 3 === 0);
    for (const id of kept) expect(byId().get(id), id).toBe(all.get(id));
    expect(drawn.filter((id) => kept.includes(id))).toEqual([]);

    await searchFor("");
    expect(ids()).toEqual([...all.keys()]);
    for (const id of kept) expect(byId().get(id), id).toBe(all.get(id));
  });
});
