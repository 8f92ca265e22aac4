/** In-page event the tile menu sends to the surface of its window. */
export const SURFACE_ACTION_EVENT = "tamsel-quirepad:surface-action";

export type SurfaceAction = "copy" | "save" | "switchToPad" | "close";

export function dispatchSurfaceAction(action: SurfaceAction): void {
  window.dispatchEvent(new CustomEvent(SURFACE_ACTION_EVENT, { detail: { action } }));
}
