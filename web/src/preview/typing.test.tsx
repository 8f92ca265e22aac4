import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import "../testing/render";

// What each Markdown render was given to parse.
const parsed: string[] = [];
vi.mock("react-markdown", async (importOriginal) => {
  const real = await importOriginal<typeof import("react-markdown")>();
  const Markdown = (props: Parameters<typeof real.default>[0]) => {
    parsed.push(String(props.children));
    return real.default(props);
  };
  return { ...real, default: Markdown };
});
const { default: MarkdownPreview } = await import("./MarkdownPreview");

let root: Root | null = null;
let holder: HTMLElement | null = null;
afterEach(() => {
  act(() => root?.unmount());
  holder?.remove();
  root = holder = null;
  parsed.length = 0;
});

function show(content: string) {
  if (!holder) {
    holder = document.createElement("div");
    document.body.append(holder);
    root = createRoot(holder);
  }
  act(() => root!.render(<MarkdownPreview content={content} />));
}

const NOTE = "# One\n\nfirst para\n\n# Two\n\n- a\n- b\n\n# Three\n\nthird para";

describe("what a key typed into a short note parses again", () => {
  it.each([
    { where: "at the end", before: NOTE, after: NOTE + "x", again: ["# Three\n\nthird parax"] },
    { where: "in the first block", before: NOTE, after: NOTE.replace("first", "firstx"), again: ["# One\n", "firstx para\n"] },
    { where: "in a list", before: NOTE, after: NOTE.replace("- b", "- bx"), again: ["- a\n- bx\n"] },
    {
      where: "in a note with a heading twice: all of it, so the second is numbered",
      before: NOTE.replace("# Three", "# One"),
      after: NOTE.replace("# Three", "# One") + "x",
      again: [NOTE.replace("# Three", "# One") + "x"],
    },
  ])("a key $where", ({ before, after, again }) => {
    show(before);
    parsed.length = 0;
    show(after);
    expect(parsed).toEqual(again);
    expect(holder!.textContent!.replace(/\s+/g, " ")).toContain(after.includes("firstx") ? "firstx para" : "x");
  });

  it("numbers a repeated heading's id as the whole note does", () => {
    show(NOTE.replace("# Three", "# One"));
    expect(Array.from(holder!.querySelectorAll("h1"), (h) => h.id)).toEqual(["one", "two", "one-1"]);
  });
});
