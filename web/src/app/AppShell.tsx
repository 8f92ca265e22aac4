import { useEffect, useMemo } from "react";
import { listen } from "../bridge";
import { changeLanguage } from "../i18n";
import { NoteSurface } from "../surface";
import { ContextMenuProvider } from "../ui/ContextMenuProvider";
import { applyTheme, themeOptionOf, watchSystemTheme } from "../ui/theme";
import { showErrorToast, ToastHost } from "../ui/toast";
import { CONFIG_CHANGED, configGet, type AppConfig } from "./config";
import { MainWindow } from "./MainWindow";
import { handleTabIndentKey } from "./tabIndent";
import { parseViewQuery } from "./viewQuery";

/** The CSS custom property every editor takes its tab width from. */
export const TAB_INDENT_PROPERTY = "--tab-indent-size";

/** Sent to the window a failed save round brought forward, with the round's error record. */
export const SAVE_ROUND_FAILED = "save-round-failed";

let stopSystemTheme: () => void = () => {};

/** Theme, tab width and language of this window from a configuration record. */
export function applyConfig(config: AppConfig): void {
  stopSystemTheme();
  const option = themeOptionOf(config.theme);
  applyTheme(option);
  stopSystemTheme = watchSystemTheme(option);
  const size = typeof config.tabIndentSize === "number" ? config.tabIndentSize : 2;
  document.documentElement.style.setProperty(TAB_INDENT_PROPERTY, String(size));
  void changeLanguage(config.locale).catch(() => {});
}

function isWindows(): boolean {
  return /Windows/.test(navigator.userAgent) || /^win/i.test(navigator.platform ?? "");
}

// Alt+Space would open the system window menu over a frameless window.
function blockAltSpace(e: KeyboardEvent): void {
  if (e.altKey && (e.key === " " || e.code === "Space")) e.preventDefault();
}

/** Wraps every view: follows the configuration and owns the page-wide keys. */
export function AppShell() {
  const query = useMemo(() => parseViewQuery(window.location.search), []);

  useEffect(() => {
    let alive = true;
    configGet()
      .then((config) => {
        if (alive && config && typeof config === "object") applyConfig(config);
      })
      .catch(() => {});
    const unlisten = listen<AppConfig>(CONFIG_CHANGED, ({ payload }) => {
      if (payload && typeof payload === "object") applyConfig(payload);
    });
    // This window could not save, so a quit or close did not happen: the
    // native side brought it forward to say so.
    const unlistenRound = listen(SAVE_ROUND_FAILED, ({ payload }) => showErrorToast(payload));
    window.addEventListener("keydown", handleTabIndentKey, true);
    const windows = isWindows();
    if (windows) document.addEventListener("keydown", blockAltSpace, true);
    return () => {
      alive = false;
      unlisten.then((stop) => stop()).catch(() => {});
      unlistenRound.then((stop) => stop()).catch(() => {});
      window.removeEventListener("keydown", handleTabIndentKey, true);
      if (windows) document.removeEventListener("keydown", blockAltSpace, true);
      stopSystemTheme();
      stopSystemTheme = () => {};
    };
  }, []);

  return (
    <ContextMenuProvider>
      <div className="app-window-shell" data-view={query.view}>
        {query.view === "main" ? (
          <MainWindow />
        ) : (
          <NoteSurface initialMode={query.view === "tile" ? "tile" : "pad"} initialNoteId={query.noteId} />
        )}
        <ToastHost />
      </div>
    </ContextMenuProvider>
  );
}
