import { lazy, Suspense } from "react";
import type { MarkdownPreviewProps } from "./types";

export type { MarkdownPreviewProps } from "./types";

// The pipeline, KaTeX and KaTeX's stylesheet and fonts are large; they load
// the first time any host shows a preview, and the place stays empty until then.
const LazyPreview = lazy(() => import("./MarkdownPreview"));

export function MarkdownPreview(props: MarkdownPreviewProps) {
  return (
    <Suspense fallback={null}>
      <LazyPreview {...props} />
    </Suspense>
  );
}
