import chroma from "chroma-js";

const DARK_INK = "#1a1a18";
const LIGHT_INK = "#ffffff";

/** The colours a tile card draws with, all derived from its base colour. */
export interface TilePalette {
  background: string;
  ink: string;
  border: string;
  corner: string;
  title: string;
  content: string;
  empty: string;
}

// Each derived colour leans from the base toward the ink by a fraction and is
// then made see-through, so every tile colour keeps readable text.
const MIXES = {
  border: [0.18, 0.55],
  corner: [0.3, 0.26],
  title: [0.4, 0.5],
  content: [0.65, 0.85],
  empty: [0.25, 0.4],
} as const;

/** Dark ink on light bases, white ink on dark ones. */
export function tileInk(base: string): string {
  return chroma(base).luminance() > 0.18 ? DARK_INK : LIGHT_INK;
}

/** The card's palette for a base colour (an already normalised "#rrggbb"). */
export function tilePalette(base: string): TilePalette {
  const ink = tileInk(base);
  const mix = ([fraction, alpha]: readonly [number, number]) => chroma.mix(base, ink, fraction).alpha(alpha).css();
  return {
    background: base,
    ink,
    border: mix(MIXES.border),
    corner: mix(MIXES.corner),
    title: mix(MIXES.title),
    content: mix(MIXES.content),
    empty: mix(MIXES.empty),
  };
}
