import { describe, expect, it } from "vitest";
import { I18nextProvider, i18n, initI18n } from "../i18n";
import MarkdownPreview from "./MarkdownPreview";
import { renderToElement } from "./testing";

function render(content: string, renderHtml = false) {
  return renderToElement(<MarkdownPreview content={content} renderHtml={renderHtml} />).firstElementChild!;
}

describe("alerts", () => {
  it.each([
    // source, type, title, the alert's text after the title
    ["> [!WARNING]\n> Be careful", "warning", "警告", "Be careful"],
    ["> [!NOTE]", "note", "备注", ""],
    ["> [!TIP] Same line", "tip", "提示", "Same line"],
    ["> [!IMPORTANT]  \n> After a hard break", "important", "重要", "After a hard break"],
    ["> [!CAUTION]\n> **Bold** first\n>\n> Second", "caution", "注意", "Bold first\nSecond"],
  ])("%j renders as %s alert", (source, type, title, body) => {
    const root = render(source);
    const alert = root.querySelector(".markdown-alert")!;
    expect(alert.className).toBe(`markdown-alert markdown-alert-${type}`);
    expect(alert.getAttribute("role")).toBe("note");
    expect(alert.querySelector(".markdown-alert-title")!.textContent).toBe(title);
    const rest = Array.from(alert.children).slice(1);
    expect(rest.map((el) => el.textContent).join("\n")).toBe(body);
    expect(root.textContent).not.toContain("[!");
    expect(root.querySelector("br")).toBeNull();
  });

  it.each([
    "> [!warning]\n> lower case",
    "> [!DANGER]\n> unknown type",
    "> text then [!NOTE]",
    "> `[!NOTE]` in code",
  ])("%j stays a quote", (source) => {
    const root = render(source);
    expect(root.querySelector(".markdown-alert")).toBeNull();
    expect(root.querySelector("blockquote.markdown-quote")).not.toBeNull();
  });

  it("finds alerts nested in other blocks", () => {
    const root = render("> outer\n>\n> > [!TIP]\n> > inner");
    const outer = root.querySelector("blockquote.markdown-quote")!;
    expect(outer.querySelector(".markdown-alert-tip")?.textContent?.replace(/\s+/g, "")).toBe("提示inner");
  });

  it("keeps the alert marking through the sanitiser, and raw HTML can name a type", () => {
    expect(render("> [!WARNING]\n> x", true).querySelector(".markdown-alert-warning")).not.toBeNull();
    const custom = render('<blockquote data-alert-type="custom">x</blockquote>', true);
    expect(custom.querySelector(".markdown-alert-custom .markdown-alert-title")?.textContent).toBe("CUSTOM");
  });

  it("takes its texts from the translations", async () => {
    await initI18n("en-US");
    const root = renderToElement(
      <I18nextProvider i18n={i18n}>
        <MarkdownPreview content={"> [!WARNING]\n> x\n\n> [!CAUTION]\n> y\n\n```\nz\n```"} />
        <MarkdownPreview content=" " />
      </I18nextProvider>,
    );
    const titles = Array.from(root.querySelectorAll(".markdown-alert-title"), (el) => el.textContent);
    expect(titles).toEqual(["Warning", "Caution"]);
    expect(root.querySelector(".markdown-copy-button")?.textContent).toBe("Copy");
    expect(root.querySelector(".markdown-empty-hint")?.textContent).toBe("The current note will be previewed here");
  });
});
