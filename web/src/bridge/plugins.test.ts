import { afterEach, describe, expect, it } from "vitest";
import {
  closeWindow,
  messageDialog,
  onDragDropEvent,
  openDialog,
  openUrl,
  setPosition,
  startResizeDragging,
  type DragDropEvent,
} from ".";

type Call = [string, unknown];

function fakeNative() {
  const calls: Call[] = [];
  const handlers = new Map<string, (e: { event: string; payload: unknown }) => void>();
  window.__QUIREPAD__ = {
    label: "main",
    invoke: (cmd, args) => {
      calls.push([cmd, args]);
      return Promise.resolve(null);
    },
    listen: (event, handler) => {
      handlers.set(event, handler);
      return Promise.resolve(() => handlers.delete(event));
    },
    emit: () => Promise.resolve(),
    emitTo: () => Promise.resolve(),
    convertFileSrc: (p) => p,
  };
  return { calls, handlers };
}

afterEach(() => {
  delete window.__QUIREPAD__;
});

describe("framework command wrappers", () => {
  it("send the command names and argument shapes the native side reads", async () => {
    const { calls } = fakeNative();
    await closeWindow();
    await setPosition({ x: 10, y: -4 });
    await startResizeDragging("SouthEast");
    await openDialog({ filters: [{ name: "Markdown", extensions: ["md"] }] });
    await messageDialog("失败", { title: "t", kind: "error" });
    await openUrl("https://example.org");
    expect(calls).toEqual([
      ["plugin:window|close", undefined],
      ["plugin:window|set_position", { x: 10, y: -4 }],
      ["plugin:window|start_resize_dragging", { direction: "SouthEast" }],
      ["plugin:dialog|open", { options: { filters: [{ name: "Markdown", extensions: ["md"] }] } }],
      ["plugin:dialog|message", { message: "失败", title: "t", kind: "error" }],
      ["plugin:opener|open_url", { url: "https://example.org" }],
    ]);
  });

  it("hand drop events to the handler as their payload", async () => {
    const { handlers } = fakeNative();
    const seen: DragDropEvent[] = [];
    const stop = await onDragDropEvent((e) => seen.push(e));
    handlers.get("window://drag-drop")!({
      event: "window://drag-drop",
      payload: { type: "drop", paths: ["/a.md"], position: { x: 1, y: 2 } },
    });
    expect(seen).toEqual([{ type: "drop", paths: ["/a.md"], position: { x: 1, y: 2 } }]);
    stop();
    expect(handlers.has("window://drag-drop")).toBe(false);
  });
});
