import { useMemo } from "react";
import Markdown from "react-markdown";
import { useT } from "../i18n";
import "katex/dist/katex.min.css";
import "./preview.css";
import { PREVIEW_ROOT_ATTR, previewElements } from "./elements";
import { rehypePlugins, remarkPlugins } from "./pipeline";
import type { MarkdownPreviewProps } from "./types";

const rootAttrs = { [PREVIEW_ROOT_ATTR]: "" };

export default function MarkdownPreview({
  content,
  fontSize = 14,
  renderHtml = false,
  imageBaseDir = null,
}: MarkdownPreviewProps) {
  const t = useT();
  const components = useMemo(() => previewElements(imageBaseDir), [imageBaseDir]);

  // The direct children of this root are the rendered top-level blocks, in
  // source order; the split view's scroll sync pairs them with source blocks.
  return (
    <div {...rootAttrs} className="font-body markdown-selectable" style={{ fontSize: `${fontSize}px` }}>
      {content.trim() === "" ? (
        <p className="markdown-empty-hint">{t("markdown.emptyHint", "预览区会显示当前笔记内容")}</p>
      ) : (
        <Markdown remarkPlugins={remarkPlugins} rehypePlugins={rehypePlugins(renderHtml)} components={components}>
          {content}
        </Markdown>
      )}
    </div>
  );
}
