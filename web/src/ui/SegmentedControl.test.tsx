import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { render, type Rendered } from "../testing/render";
import { SegmentedControl } from "./SegmentedControl";

let view: Rendered;
afterEach(() => view.unmount());

describe("SegmentedControl", () => {
  const options = [
    { value: "edit", label: "编辑" },
    { value: "split", label: "分栏" },
    { value: "preview", label: "预览" },
  ];

  it("reports every choice, also the selected one, and marks the selected button", () => {
    const chosen: string[] = [];
    view = render(<SegmentedControl options={options} value="split" onChange={(v) => chosen.push(v)} />);
    const buttons = [...view.container.querySelectorAll("button")];
    expect(buttons.map((b) => b.getAttribute("aria-checked"))).toEqual(["false", "true", "false"]);
    expect(buttons[0].className).toContain("h-7");
    act(() => buttons[1].click());
    act(() => buttons[2].click());
    expect(chosen).toEqual(["split", "preview"]);
  });

  it("shows no highlight for a value matching no option", () => {
    view = render(<SegmentedControl options={options} value={undefined} onChange={() => {}} buttonClassName="h-6" />);
    expect(view.container.querySelector("[data-segment-highlight]")).toBeNull();
    expect(view.container.querySelector("button")!.className).toContain("h-6");
  });
});
