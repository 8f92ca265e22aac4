import { invoke } from "../bridge";

/**
 * The application configuration as the page receives it from `config_get`
 * and "config-changed". The page treats every member as possibly missing and
 * applies its own defaults where it reads one.
 */
export interface AppConfig {
  locale?: string;
  dataDir?: string | null;
  globalShortcut?: string;
  closeToTray?: boolean;
  autostart?: boolean;
  defaultViewMode?: string;
  noteAutoSave?: boolean;
  noteSurfaceAutoSave?: boolean;
  tileColor?: string;
  tileColorMode?: string;
  theme?: string;
  fontSize?: number;
  surfaceFontSize?: number;
  tabIndentSize?: number;
  externalFileAutoSave?: boolean;
  backgroundImagePath?: string;
  backgroundFit?: string;
  backgroundDim?: number;
  backgroundBlur?: number;
  backgroundScale?: number;
  backgroundPositionX?: number;
  backgroundPositionY?: number;
  rememberSurfaceSize?: boolean;
  tileCtrlClose?: boolean;
  tileDoubleClickToEdit?: boolean;
  tileSaveReturnsToPin?: boolean;
  tileRenderMarkdown?: boolean;
  renderHtmlMarkdown?: boolean;
  splitScrollSync?: boolean;
  surfaceWidth?: number;
  surfaceHeight?: number;
  toggleVisibilityShortcut?: string;
  openAtCursor?: boolean;
}

export const CONFIG_CHANGED = "config-changed";

export function configGet(): Promise<AppConfig> {
  return invoke<AppConfig>("config_get");
}
