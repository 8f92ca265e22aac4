import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import MarkdownPreview from "./MarkdownPreview";
import { MarkdownPreview as LazyMarkdownPreview } from ".";
import { findAnchorTarget, linkAction } from "./links";
import { resolveImageSrc } from "./images";
import { renderToElement } from "./testing";
import { PIECE_CLASS } from "./windowing";
import { flush, render, type Rendered } from "../testing/render";
import { installFakeBridge, type FakeBridge } from "../testing/fakeBridge";
import { ToastHost } from "../ui";

let bridge: FakeBridge;
let mounted: Rendered | undefined;

beforeEach(() => {
  bridge = installFakeBridge({ "plugin:opener|open_url": () => null });
});

afterEach(() => {
  mounted?.unmount();
  mounted = undefined;
  bridge.remove();
  vi.useRealTimers();
});

const opened = () => bridge.calls.map((call) => [call.cmd, call.args]);

function click(el: Element, init: MouseEventInit = {}): boolean {
  let notCancelled = true;
  act(() => {
    notCancelled = el.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, button: 0, ...init }));
  });
  return notCancelled;
}

describe("linkAction", () => {
  it.each([
    ["https://example.com/a?b#c", { kind: "external", url: "https://example.com/a?b#c" }],
    ["HTTP://EXAMPLE.COM", { kind: "external", url: "HTTP://EXAMPLE.COM" }],
    ["#section-2", { kind: "anchor", id: "section-2" }],
    ["#%E4%B8%AD%E6%96%87", { kind: "anchor", id: "中文" }],
    ["#100%", { kind: "anchor", id: "100%" }],
    ["mailto:a@example.com", { kind: "none" }],
    ["javascript:alert(1)", { kind: "none" }],
    ["notes/other.md", { kind: "none" }],
    ["//example.com", { kind: "none" }],
    ["", { kind: "none" }],
    [undefined, { kind: "none" }],
  ])("%j", (href, action) => {
    expect(linkAction(href)).toEqual(action);
  });
});

describe("links in the preview", () => {
  it("opens web addresses through the opener and never navigates", async () => {
    const before = window.location.href;
    mounted = render(<MarkdownPreview content="[site](https://example.com/x) and <https://a.example>" />);
    const links = mounted.container.querySelectorAll("a");
    expect(click(links[0])).toBe(false);
    expect(click(links[1])).toBe(false);
    expect(opened()).toEqual([
      ["plugin:opener|open_url", { url: "https://example.com/x" }],
      ["plugin:opener|open_url", { url: "https://a.example" }],
    ]);
    expect(window.location.href).toBe(before);
  });

  it("shows a failed opening as a toast and stays on the page", async () => {
    bridge.remove();
    bridge = installFakeBridge({
      "plugin:opener|open_url": () => {
        throw { code: "io", message: "no browser" };
      },
    });
    const before = window.location.href;
    mounted = render(
      <>
        <MarkdownPreview content="[site](https://example.com/x)" />
        <ToastHost />
      </>,
    );
    expect(click(mounted.container.querySelector("a")!)).toBe(false);
    await flush();
    expect(mounted.container.querySelector('[role="alert"]')?.textContent).toContain("no browser");
    expect(window.location.href).toBe(before);
  });

  it.each([false, true])("does nothing for a script address (raw HTML %s)", async (renderHtml) => {
    mounted = render(
      <MarkdownPreview content={'[a](javascript:alert(1)) <a href="javascript:alert(1)">b</a>'} renderHtml={renderHtml} />,
    );
    const links = Array.from(mounted.container.querySelectorAll("a"));
    expect(links[0].getAttribute("href") ?? "").toBe("");
    for (const link of links) expect(click(link)).toBe(false);
    expect(opened()).toEqual([]);
  });

  it("does nothing for other addresses, and swallows middle clicks", async () => {
    mounted = render(<MarkdownPreview content="[m](mailto:a@b.c) [r](other.md) [w](https://w.example)" />);
    const [mail, relative, web] = Array.from(mounted.container.querySelectorAll("a"));
    expect(click(mail)).toBe(false);
    expect(click(relative)).toBe(false);
    let notCancelled = true;
    act(() => {
      notCancelled = web.dispatchEvent(new MouseEvent("auxclick", { bubbles: true, cancelable: true, button: 1 }));
    });
    expect(notCancelled).toBe(false);
    expect(opened()).toEqual([]);
  });

  it.each([false, true])("scrolls to headings and footnotes inside the preview (raw HTML %s)", async (renderHtml) => {
    const scrolled: Element[] = [];
    Element.prototype.scrollIntoView = function (this: Element) {
      scrolled.push(this);
    };
    const outside = document.createElement("h2");
    outside.id = "target";
    document.body.append(outside);
    mounted = render(
      <MarkdownPreview
        content={"[go](#target) [zh](#%E4%B8%AD%E6%96%87) note[^1]\n\n## Target\n\n## 中文\n\n[^1]: The note."}
        renderHtml={renderHtml}
      />,
    );
    const [go, zh, ref] = Array.from(mounted.container.querySelectorAll("a"));
    expect(click(go)).toBe(false);
    expect(click(zh)).toBe(false);
    expect(click(ref)).toBe(false);
    const [target, chinese] = Array.from(mounted.container.querySelectorAll("h2:not(.sr-only)"));
    const footnote = mounted.container.querySelector("section.footnotes li")!;
    expect(scrolled).toHaveLength(3);
    expect(scrolled[0]).toBe(target);
    expect(scrolled[1]).toBe(chinese);
    expect(scrolled[2]).toBe(footnote);
    expect(opened()).toEqual([]);
    outside.remove();
  });

  it("looks up anchors only inside the given root", () => {
    const root = document.createElement("div");
    root.innerHTML = '<p id="a">a</p><p id="user-content-b">b</p>';
    const stray = document.createElement("p");
    stray.id = "c";
    document.body.append(root, stray);
    expect(findAnchorTarget(root, "a")?.textContent).toBe("a");
    expect(findAnchorTarget(root, "b")?.textContent).toBe("b");
    expect(findAnchorTarget(root, "c")).toBeNull();
    expect(findAnchorTarget(root, "")).toBeNull();
    root.remove();
    stray.remove();
  });
});

describe("images", () => {
  const toAsset = (path: string) => `asset:${path}`;
  it.each([
    // source, base directory, result
    ["images/n1/a.png", "/data", "asset:/data/images/n1/a.png"],
    ["images\\n1\\a.png", "/data", "asset:/data/images/n1/a.png"],
    ["images%5Cn1%5Ca.png", "/data", "asset:/data/images/n1/a.png"],
    ["images/my%20pic%E5%9B%BE.png", "/data/", "asset:/data/images/my pic图.png"],
    ["images/bad%E0%A4.png", "/data", "asset:/data/images/bad%E0%A4.png"],
    ["./images/a.png", "/data", "./images/a.png"],
    ["https://example.com/images/a.png", "/data", "https://example.com/images/a.png"],
    ["imagesx/a.png", "/data", "imagesx/a.png"],
    ["images/a.png", null, "images/a.png"],
    ["", "/data", ""],
  ])("%j in %j", (src, base, result) => {
    expect(resolveImageSrc(src, base, toAsset)).toBe(result);
  });

  it.each([false, true])("load stored pictures through the asset protocol (raw HTML %s)", (renderHtml) => {
    const root = renderToElement(
      <MarkdownPreview
        content={'![shot](images\\n1\\a.png) ![](https://example.com/b.png) ![x](javascript:alert(1))'}
        renderHtml={renderHtml}
        imageBaseDir="/home/u/notes"
      />,
    );
    const images = Array.from(root.querySelectorAll("img"));
    expect(images.map((img) => img.getAttribute("src"))).toEqual([
      "asset://localhost/%2Fhome%2Fu%2Fnotes%2Fimages%2Fn1%2Fa.png",
      "https://example.com/b.png",
      null,
    ]);
    expect(images.map((img) => img.getAttribute("alt"))).toEqual(["shot", "", "x"]);
    expect(images.every((img) => img.getAttribute("loading") === "lazy" && img.classList.contains("markdown-image"))).toBe(true);
  });
});

describe("code", () => {
  it("shows the language and copies exactly the code's text", async () => {
    vi.useFakeTimers();
    const writeText = vi.fn((_: string) => Promise.resolve());
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    mounted = render(<MarkdownPreview content={"```ts\nconst a = 1 < 2;\n  indented\n```"} />);
    const block = mounted.container.querySelector(".markdown-code-block")!;
    expect(block.querySelector(".markdown-code-language")?.textContent).toBe("TS");
    expect(block.querySelector("pre > code.markdown-code.language-ts")).not.toBeNull();
    const button = block.querySelector("button")!;
    expect(button.textContent).toBe("复制");

    click(button);
    await flush();
    expect(writeText).toHaveBeenCalledWith("const a = 1 < 2;\n  indented\n");
    expect(button.textContent).toBe("已复制");
    await act(async () => {
      vi.advanceTimersByTime(1499);
    });
    expect(button.textContent).toBe("已复制");
    await act(async () => {
      vi.advanceTimersByTime(1);
    });
    expect(button.textContent).toBe("复制");
  });

  it("keeps the copy label when the clipboard refuses", async () => {
    Object.defineProperty(navigator, "clipboard", {
      value: { writeText: () => Promise.reject(new Error("denied")) },
      configurable: true,
    });
    mounted = render(<MarkdownPreview content={"```\nx\n```"} />);
    const block = mounted.container.querySelector(".markdown-code-block")!;
    expect(block.querySelector(".markdown-code-language")).toBeNull();
    click(block.querySelector("button")!);
    await flush();
    expect(block.querySelector("button")!.textContent).toBe("复制");
  });

  it.each([
    // source, selector of the code element
    ["`inline`", "p > code.markdown-inline-code"],
    ["    indented\n    two lines", "pre > code.markdown-code"],
    ["<code>a\nb</code>", "code.markdown-code"],
  ])("%j renders as %s", (source, selector) => {
    const root = renderToElement(<MarkdownPreview content={source} renderHtml />);
    expect(root.querySelector(selector)).not.toBeNull();
  });
});

describe("the preview root", () => {
  it.each(["", "   \n\t  \n"])("shows the empty hint for %j", (content) => {
    const root = renderToElement(<MarkdownPreview content={content} />).firstElementChild!;
    expect(root.children).toHaveLength(1);
    expect(root.textContent).toBe("预览区会显示当前笔记内容");
  });

  it("holds the top-level blocks in order, its pieces laid out as its own children, at the given size", () => {
    const root = renderToElement(
      <MarkdownPreview
        content={"# T\n\npara\n\n- [x] done\n- [ ] open\n\n| a |\n|---|\n| 1 |\n\n$$\nx\n$$\n\n```\nc\n```\n\n---\n\n> q"}
        fontSize={18}
      />,
    ).firstElementChild as HTMLElement;
    expect(root.className).toBe("font-body markdown-selectable");
    expect(root.style.fontSize).toBe("18px");
    const blocks = Array.from(root.children).flatMap((el) => (el.classList.contains(PIECE_CLASS) ? Array.from(el.children) : [el]));
    expect(blocks.map((el) => `${el.tagName.toLowerCase()}.${el.classList[0] ?? ""}`)).toEqual([
      "h1.", "p.", "ul.contains-task-list", "div.markdown-table-wrap", "span.katex-display",
      "div.markdown-code-block", "hr.", "blockquote.markdown-quote",
    ]);
    const boxes = Array.from(root.querySelectorAll<HTMLInputElement>("input"));
    expect(boxes.map((box) => [box.type, box.checked, box.disabled])).toEqual([
      ["checkbox", true, true],
      ["checkbox", false, true],
    ]);
  });

  it("defaults to 14 px", () => {
    const root = renderToElement(<MarkdownPreview content="x" />).firstElementChild as HTMLElement;
    expect(root.style.fontSize).toBe("14px");
  });

  it("loads on first use, its place empty until then", async () => {
    mounted = render(<LazyMarkdownPreview content="**loaded**" />);
    expect(mounted.container.innerHTML).toBe("");
    await act(async () => {
      await import("./MarkdownPreview");
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    expect(mounted.container.querySelector("strong")?.textContent).toBe("loaded");
  });
});

describe("line endings", () => {
  // Text written on Windows keeps its CR LF on disk; the preview must read it
  // as the LF form, where a soft break is a space.
  it.each([
    ["a soft break", "line1\nline2"],
    ["paragraphs", "one\n\ntwo"],
    ["a hard break", "end  \nnext"],
    ["a list", "- a\n- b\n\ntext"],
    ["a fenced block", "```\ncode\n  more\n```"],
    ["a table", "| a | b |\n| - | - |\n| 1 | 2 |"],
    ["display math", "$$\nx^2\n$$"],
  ])("%s renders alike with CR LF, CR and LF", (_, lf) => {
    // Mounted, not parsed back from markup: HTML parsing itself would turn
    // every CR into LF and hide the difference.
    const html = (text: string) => {
      const shown = render(<MarkdownPreview content={text} />);
      const markup = shown.container.innerHTML;
      shown.unmount();
      return markup;
    };
    const expected = html(lf);
    expect(html(lf.replaceAll("\n", "\r\n"))).toBe(expected);
    expect(html(lf.replaceAll("\n", "\r"))).toBe(expected);
  });
});
