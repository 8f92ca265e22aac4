// The notepad and tile surface: the page's view for windows labelled
// "notepad-…" and "tile-…".
export { NoteSurface, SURFACE_MODE_EVENT } from "./NoteSurface";
export type { NoteSurfaceProps } from "./NoteSurface";
export { TileCard } from "./TileCard";
export type { TileCardProps } from "./TileCard";
