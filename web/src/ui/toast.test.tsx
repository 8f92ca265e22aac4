import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { render, type Rendered } from "../testing/render";
import { showToast, ToastHost } from "./toast";

describe("toasts", () => {
  let host: Rendered;
  beforeEach(() => {
    vi.useFakeTimers();
    host = render(<ToastHost />);
  });
  afterEach(() => {
    host.unmount();
    vi.useRealTimers();
  });

  const messages = () => [...host.container.querySelectorAll('[role="alert"]')].map((el) => el.textContent);

  it("draws nothing without toasts and shows at most five, newest last", () => {
    expect(host.container.innerHTML).toBe("");
    act(() => {
      for (let i = 1; i <= 6; i++) showToast(`m${i}`);
    });
    expect(messages()).toEqual(["m2", "m3", "m4", "m5", "m6"]);
  });

  it("leaves after 5 s with a 200 ms exit", () => {
    act(() => showToast("bye", "warning"));
    act(() => vi.advanceTimersByTime(4999));
    expect(host.container.querySelector(".toast-exit")).toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(host.container.querySelector(".toast-exit")?.textContent).toBe("bye");
    act(() => vi.advanceTimersByTime(200));
    expect(messages()).toEqual([]);
  });

  it("closed by hand leaves after 200 ms and its timer does nothing more", () => {
    act(() => showToast("first"));
    act(() => vi.advanceTimersByTime(1000));
    act(() => host.container.querySelector("button")!.click());
    act(() => vi.advanceTimersByTime(200));
    expect(messages()).toEqual([]);
    act(() => showToast("second"));
    act(() => vi.advanceTimersByTime(3900)); // the first toast's 5 s would end here
    expect(host.container.querySelector(".toast-exit")).toBeNull();
    expect(messages()).toEqual(["second"]);
  });

  it("colours the icon by kind, error by default", () => {
    act(() => {
      showToast("e");
      showToast("i", "info");
    });
    const icons = [...host.container.querySelectorAll("svg")].map((s) => s.getAttribute("class"));
    expect(icons[0]).toContain("text-red-400");
    expect(icons[2]).toContain("text-ink-faint"); // each toast has an icon and a close cross
  });
});
