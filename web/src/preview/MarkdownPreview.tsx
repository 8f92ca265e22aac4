import { memo, startTransition, useEffect, useMemo, useRef, useState } from "react";
import Markdown, { type Components } from "react-markdown";
import { useT } from "../i18n";
import "katex/dist/katex.min.css";
import "./preview.css";
import { chunkPages, markdownChunks, type Page } from "./chunks";
import { PREVIEW_ROOT_ATTR, previewElements } from "./elements";
import { rehypePlugins, remarkPlugins } from "./pipeline";
import type { MarkdownPreviewProps } from "./types";

const rootAttrs = { [PREVIEW_ROOT_ATTR]: "" };

interface PieceProps {
  text: string;
  renderHtml: boolean;
  components: Components;
}

// One piece renders its blocks straight into the root (react-markdown adds no
// wrapper), and renders again only when its own text changes.
const Piece = memo(function Piece({ text, renderHtml, components }: PieceProps) {
  return (
    <Markdown remarkPlugins={remarkPlugins} rehypePlugins={rehypePlugins(renderHtml)} components={components}>
      {text}
    </Markdown>
  );
});

interface PageProps {
  page: Page;
  renderHtml: boolean;
  components: Components;
}

const PageOfPieces = memo(
  function PageOfPieces({ page, renderHtml, components }: PageProps) {
    return page.pieces.map((p) => <Piece key={p.key} text={p.text} renderHtml={renderHtml} components={components} />);
  },
  (a, b) => a.page.key === b.page.key && a.renderHtml === b.renderHtml && a.components === b.components,
);

// Pages not shown before join the preview a few at a time, each batch in a
// commit of its own, so that opening a very long note never blocks typing.
const NEW_PAGES_PER_COMMIT = 24;

export default function MarkdownPreview({
  content,
  fontSize = 14,
  renderHtml = false,
  imageBaseDir = null,
}: MarkdownPreviewProps) {
  const t = useT();
  const components = useMemo(() => previewElements(imageBaseDir), [imageBaseDir]);
  const pages = useMemo(() => chunkPages(markdownChunks(content, renderHtml) ?? [content]), [content, renderHtml]);
  const shownBefore = useRef(new Set<string>());
  const [, more] = useState(0);
  let budget = NEW_PAGES_PER_COMMIT;
  const visible = pages.filter((p) => shownBefore.current.has(p.key) || budget-- > 0);
  const complete = visible.length === pages.length;
  useEffect(() => {
    shownBefore.current = new Set(visible.map((p) => p.key));
    if (complete) return;
    const timer = setTimeout(() => startTransition(() => more((n) => n + 1)), 0);
    return () => clearTimeout(timer);
  });

  // The direct children of this root are the rendered top-level blocks, in
  // source order; the split view's scroll sync pairs them with source blocks.
  return (
    <div {...rootAttrs} className="font-body markdown-selectable" style={{ fontSize: `${fontSize}px` }}>
      {content.trim() === "" ? (
        <p className="markdown-empty-hint">{t("markdown.emptyHint", "预览区会显示当前笔记内容")}</p>
      ) : (
        visible.map((page) => <PageOfPieces key={page.key} page={page} renderHtml={renderHtml} components={components} />)
      )}
    </div>
  );
}
