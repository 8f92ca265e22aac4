// The page's shared pieces, for every view.
export { BackgroundLayer, backgroundPictureStyle, backgroundSettings } from "./BackgroundLayer";
export type { BackgroundFit, BackgroundSettings } from "./BackgroundLayer";
export { ContextMenuProvider } from "./ContextMenuProvider";
export { CloseIcon, ErrorIcon, InfoIcon, WarningIcon } from "./icons";
export { placePopup, usePlacedPopup } from "./placePopup";
export type { Point, Size } from "./placePopup";
export { SearchField } from "./SearchField";
export { useRowWindow, windowed } from "./rowWindow";
export type { RowWindow } from "./rowWindow";
export type { SearchFieldProps } from "./SearchField";
export { SegmentedControl } from "./SegmentedControl";
export { Switch } from "./Switch";
export type { SegmentedControlProps, SegmentedOption } from "./SegmentedControl";
export { dispatchSurfaceAction, SURFACE_ACTION_EVENT } from "./surfaceAction";
export type { SurfaceAction } from "./surfaceAction";
export {
  applyTheme,
  resolveTheme,
  THEME_OPTION_KEY,
  THEME_RESOLVED_KEY,
  themeOptionOf,
  watchSystemTheme,
} from "./theme";
export type { ResolvedTheme, ThemeOption } from "./theme";
export { DEFAULT_TILE_COLOR, effectiveTileColor, normalizeTileColor, systemTileColor } from "./tileColor";
export { showErrorToast, showToast, ToastHost } from "./toast";
export { useDismiss } from "./useDismiss";
export { useKeyboardInside, useQuestionKeys } from "./questionKeys";
export type { Toast, ToastKind } from "./toast";
