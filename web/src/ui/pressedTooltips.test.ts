import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { hideTooltipsOnPress } from "./pressedTooltips";

let remove: () => void;
beforeEach(() => {
  document.body.innerHTML = `<div title="row"><button title="设置"><svg><path></path></svg></button></div><span>plain</span>`;
  remove = hideTooltipsOnPress();
});
afterEach(() => remove());

const button = () => document.querySelector("button")!;
const press = (el: Element) => el.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }));
const leave = (el: Element) => el.dispatchEvent(new PointerEvent("pointerleave"));
const flushObservers = () => new Promise((r) => setTimeout(r, 0));

describe("a pressed control's tooltip", () => {
  it("is put away by a press on the control or inside it, and given back when the pointer leaves", () => {
    press(document.querySelector("path")!);
    expect(button().hasAttribute("title")).toBe(false);
    expect(document.querySelector("div")!.getAttribute("title")).toBe("row");
    press(button());
    expect(document.querySelector("div")!.getAttribute("title")).toBe("row");
    leave(button());
    expect(button().getAttribute("title")).toBe("设置");
  });

  it("stays away when the page renders a new title meanwhile, and the newest is given back", async () => {
    press(button());
    button().setAttribute("title", "展开侧栏");
    await flushObservers();
    expect(button().hasAttribute("title")).toBe(false);
    leave(button());
    expect(button().getAttribute("title")).toBe("展开侧栏");
  });

  it("leaves elements without a title alone", () => {
    const span = document.querySelector("span")!;
    press(span);
    expect(span.attributes).toHaveLength(0);
  });
});
