import { describe, expect, it } from "vitest";
import MarkdownPreview from "./MarkdownPreview";
import { renderToElement } from "./testing";

function render(content: string, renderHtml: boolean) {
  return renderToElement(<MarkdownPreview content={content} renderHtml={renderHtml} />).firstElementChild!;
}

function dangerousAttributes(root: Element): string[] {
  const found: string[] = [];
  for (const el of root.querySelectorAll("*")) {
    for (const attr of Array.from(el.attributes)) {
      const value = attr.value.replace(/[\s\u0000-\u001f]/g, "").toLowerCase();
      if (attr.name.toLowerCase().startsWith("on")) found.push(`${el.tagName} ${attr.name}`);
      if (["href", "src", "action", "formaction", "xlink:href"].includes(attr.name) && /^(javascript|vbscript|data):/.test(value)) {
        found.push(`${el.tagName} ${attr.name}=${attr.value}`);
      }
    }
  }
  return found;
}

const hostile = [
  "<script>window.pwned = 1</script>",
  '<img src="x.png" onerror="window.pwned = 1">',
  '<a href="javascript:window.pwned=1">a</a>',
  '<a href="JaVaScRiPt:window.pwned=1">b</a>',
  '<a href="&#106;avascript:window.pwned=1">c</a>',
  '<a href="java\tscript:window.pwned=1">d</a>',
  '<p onclick="window.pwned = 1" onmouseover="window.pwned = 1">e</p>',
  '<svg onload="window.pwned = 1"><script>window.pwned = 1</script></svg>',
  '<iframe src="https://example.com"></iframe>',
  '<form action="https://example.com"><button formaction="javascript:x">f</button></form>',
  '<img src="data:image/svg+xml,<svg onload=alert(1)>">',
  '<details open ontoggle="window.pwned = 1">g</details>',
  '<object data="x"></object><embed src="x"><base href="https://example.com/">',
  "[h](javascript:window.pwned=1) ![i](javascript:window.pwned=1)",
].join("\n\n");

describe("raw HTML", () => {
  it.each([
    // source, raw HTML on, selector that must match, selector that must not
    ["<mark>hi</mark>", false, null, "mark"],
    ["<mark>hi</mark>", true, "mark", null],
    ["<u>u</u> <center>c</center> <abbr title=\"t\">a</abbr>", true, "u, center, abbr[title=t]", null],
    ['<font color="red" size="3" face="serif">f</font>', true, 'font[color=red][size="3"][face=serif]', null],
    ['<span style="color: red" class="x">s</span>', true, "span.x[style]", null],
    ['<div data-x="1" data-block-index="5">d</div>', true, "div", "[data-x], [data-block-index]"],
    ['<kbd>k</kbd> <sub>s</sub> <details><summary>t</summary>b</details>', true, "kbd, sub, details summary", null],
    ['<style>p { color: red }</style><link rel="stylesheet" href="x.css">', true, null, "style, link"],
  ])("%j with raw HTML %s", (source, renderHtml, present, absent) => {
    const root = render(source, renderHtml);
    if (present) expect(root.querySelector(present)).not.toBeNull();
    if (absent) expect(root.querySelector(absent)).toBeNull();
  });

  it("shows raw HTML as literal text when it is off", () => {
    const root = render("a <mark>hi</mark> b", false);
    expect(root.textContent).toContain("<mark>hi</mark>");
  });

  it.each([false, true])("lets no script, handler or script address through (raw HTML %s)", (renderHtml) => {
    const root = render(hostile, renderHtml);
    expect(root.querySelector("script, iframe, object, embed, base, form, svg")).toBeNull();
    expect(dangerousAttributes(root)).toEqual([]);
  });

  it("keeps the script's text out of the page when raw HTML is on", () => {
    const root = render("<script>window.pwned = 1</script>after", true);
    expect(root.textContent).not.toContain("pwned");
    expect(root.textContent).toContain("after");
  });
});

describe("math", () => {
  it.each([false, true])("renders inline and display formulas with KaTeX (raw HTML %s)", (renderHtml) => {
    const root = render("Energy $E=mc^2$ here.\n\n$$\n\\frac{a}{b}\n$$\n\n```math\nx^2\n```", renderHtml);
    const inline = root.querySelector("p .katex");
    expect(inline?.querySelector("annotation")?.textContent).toBe("E=mc^2");
    // KaTeX's inline sizing must survive: the sanitiser runs before it.
    expect(root.querySelector(".katex-html [style]")).not.toBeNull();
    expect(root.querySelectorAll(".katex-display")).toHaveLength(2);
    expect(root.querySelector("code")).toBeNull();
  });

  it.each([false, true])("shows KaTeX's error text instead of failing (raw HTML %s)", (renderHtml) => {
    const root = render("Bad $x^$ and unknown $\\notacommand{x}$ end", renderHtml);
    expect(root.querySelector(".katex-error")?.textContent).toBe("x^");
    const unknown = Array.from(root.querySelectorAll(".katex-html [style]")).find((el) => el.textContent === "\\notacommand");
    expect(unknown?.getAttribute("style")).toContain("color:#cc0000");
    expect(root.textContent).toContain("end");
  });

  it("does not let formulas run links through KaTeX", () => {
    const root = render("$\\href{javascript:alert(1)}{x}$", true);
    expect(dangerousAttributes(root)).toEqual([]);
    expect(root.querySelector("a")).toBeNull();
  });
});

describe("headings", () => {
  it.each([false, true])("get GitHub-style ids without a prefix (raw HTML %s)", (renderHtml) => {
    const root = render("# Hello World\n\n## 中文 标题\n\n# Hello World", renderHtml);
    expect(Array.from(root.querySelectorAll("h1, h2"), (h) => h.id)).toEqual(["hello-world", "中文-标题", "hello-world-1"]);
  });
});
