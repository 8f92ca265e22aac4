import { useMemo, type MouseEvent } from "react";
import { useT } from "../i18n";
import { MarkdownPreview } from "../preview";
import { tilePalette } from "./tileInk";

export interface TileCardProps {
  title: string;
  body: string;
  /** The effective tile colour, "#rrggbb". */
  color: string;
  fontSize: number;
  renderMarkdown: boolean;
  imageBaseDir: string | null;
  onMouseDown?: (e: MouseEvent<HTMLDivElement>) => void;
  onDoubleClick?: (e: MouseEvent<HTMLDivElement>) => void;
}

// L-shaped strokes with their arms along the two edges of each corner.
const CORNERS = [
  { at: "top-[6px] left-[6px]", d: "M0.4 8V0.4H8" },
  { at: "top-[6px] right-[6px]", d: "M0 0.4H7.6V8" },
  { at: "bottom-[6px] left-[6px]", d: "M0.4 0V7.6H8" },
  { at: "bottom-[6px] right-[6px]", d: "M0 7.6H7.6V0" },
];

/** The note as a coloured card; its text colours lean toward the ink that suits the card. */
export function TileCard({ title, body, color, fontSize, renderMarkdown, imageBaseDir, onMouseDown, onDoubleClick }: TileCardProps) {
  const t = useT();
  const p = useMemo(() => tilePalette(color), [color]);
  return (
    <div
      data-context-menu="tile"
      data-testid="tile-card"
      onMouseDown={onMouseDown}
      onDoubleClick={onDoubleClick}
      className="relative h-full overflow-hidden border select-none shadow-[0_1px_8px_rgba(26,26,24,0.04)] transition-shadow duration-300 ease-in-out hover:shadow-[0_6px_24px_rgba(26,26,24,0.07)]"
      style={{ background: p.background, borderColor: p.border, borderRadius: "var(--app-surface-radius)" }}
    >
      <div className="scrollbar-hidden h-full overflow-y-auto p-4">
        {title.trim() !== "" && (
          <div
            data-testid="tile-title"
            className="mb-3 font-display tracking-[0.02em]"
            style={{ color: p.title, fontSize: fontSize + 1 }}
          >
            {title}
          </div>
        )}
        {body === "" ? (
          <div data-testid="tile-empty" className="py-6 text-center" style={{ color: p.empty, fontSize }}>
            {t("tile.empty", "空")}
          </div>
        ) : renderMarkdown ? (
          <div data-testid="tile-body" style={{ color: p.content }}>
            <MarkdownPreview content={body} fontSize={fontSize} renderHtml={false} imageBaseDir={imageBaseDir} />
          </div>
        ) : (
          <div
            data-testid="tile-body"
            className="font-body leading-[1.8] break-words whitespace-pre-wrap"
            style={{ color: p.content, fontSize }}
          >
            {body}
          </div>
        )}
      </div>
      {CORNERS.map((c) => (
        <svg
          key={c.at}
          data-tile-corner-mark
          aria-hidden="true"
          width={8}
          height={8}
          viewBox="0 0 8 8"
          fill="none"
          stroke={p.corner}
          strokeWidth={0.8}
          strokeLinecap="round"
          strokeLinejoin="round"
          className={`pointer-events-none absolute ${c.at}`}
        >
          <path d={c.d} />
        </svg>
      ))}
    </div>
  );
}
