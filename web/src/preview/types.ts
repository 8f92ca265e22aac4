export interface MarkdownPreviewProps {
  /** The Markdown text to render. */
  content: string;
  /** Text size in pixels; 14 when not given. */
  fontSize?: number;
  /** Render raw HTML written in the text (sanitised); false when not given. */
  renderHtml?: boolean;
  /** The data directory that "images/…" sources resolve against, or none. */
  imageBaseDir?: string | null;
}
