export const DEFAULT_TILE_COLOR = "#f6f3ec";
const DARK_SYSTEM_TILE_COLOR = "#191919";

/** "#rrggbb" in lower case from six or three hex digits (with or without "#"); anything else is the default. */
export function normalizeTileColor(value: string | null | undefined): string {
  const v = (value ?? "").trim().replace(/^#/, "");
  if (/^[0-9a-fA-F]{6}$/.test(v)) return `#${v.toLowerCase()}`;
  if (/^[0-9a-fA-F]{3}$/.test(v))
    return `#${[...v.toLowerCase()].map((c) => c + c).join("")}`;
  return DEFAULT_TILE_COLOR;
}

/** The tile colour that follows the theme in force. */
export function systemTileColor(): string {
  if (typeof document === "undefined") return DEFAULT_TILE_COLOR;
  return document.documentElement.getAttribute("data-theme") === "dark" ? DARK_SYSTEM_TILE_COLOR : DEFAULT_TILE_COLOR;
}

/** Mode "system" follows the theme; any other mode uses the (normalised) colour. */
export function effectiveTileColor(mode: string | null | undefined, color: string | null | undefined): string {
  return mode === "system" ? systemTileColor() : normalizeTileColor(color);
}
