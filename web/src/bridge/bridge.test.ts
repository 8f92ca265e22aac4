import { afterEach, describe, expect, it } from "vitest";
import { convertFileSrc, currentWindowLabel, invoke, listen } from ".";

afterEach(() => {
  delete window.__QUIREPAD__;
});

describe("bridge", () => {
  it("rejects instead of throwing when the native side is missing", async () => {
    await expect(invoke("notes_list")).rejects.toThrow("native bridge unavailable");
    await expect(listen("notes-changed", () => {})).rejects.toThrow("native bridge unavailable");
    expect(currentWindowLabel()).toBe("main");
  });

  it("passes calls and native rejections through unchanged", async () => {
    const calls: unknown[] = [];
    window.__QUIREPAD__ = {
      label: "notepad-1",
      invoke: (cmd, args, options) => {
        calls.push([cmd, args, options]);
        return cmd === "bad" ? Promise.reject({ code: "io", message: "x" }) : Promise.resolve(42);
      },
      listen: () => Promise.resolve(() => {}),
      emit: () => Promise.resolve(),
      emitTo: () => Promise.resolve(),
      convertFileSrc: (p) => `asset://localhost/${encodeURIComponent(p)}`,
    };
    await expect(invoke("notes_get", { id: "a" })).resolves.toBe(42);
    await expect(invoke("bad")).rejects.toEqual({ code: "io", message: "x" });
    expect(calls[0]).toEqual(["notes_get", { id: "a" }, undefined]);
    expect(currentWindowLabel()).toBe("notepad-1");
    expect(convertFileSrc("/a b")).toBe("asset://localhost/%2Fa%20b");
  });
});
