export type ThemeOption = "light" | "dark" | "system";
export type ResolvedTheme = "light" | "dark";

/** Page storage keys, shared by every window through local storage. */
export const THEME_OPTION_KEY = "theme-option";
export const THEME_RESOLVED_KEY = "theme-resolved";

const DARK_QUERY = "(prefers-color-scheme: dark)";
const TRANSITION_CLASS = "theme-transition";
const TRANSITION_MS = 400;

function systemPrefersDark(): boolean {
  return typeof window !== "undefined" && typeof window.matchMedia === "function" && window.matchMedia(DARK_QUERY).matches;
}

/** The configuration's `theme`: an empty or missing value means "system". */
export function themeOptionOf(theme: string | null | undefined): string {
  return theme ? theme : "system";
}

/** "system" follows the system's colour scheme; any other option stands as it is. */
export function resolveTheme(option: string): string {
  return option === "system" ? (systemPrefersDark() ? "dark" : "light") : option;
}

let transitionTimer: ReturnType<typeof setTimeout> | undefined;

/**
 * Records the option in page storage and puts the resolved theme on the root
 * element; a real change fades the colours over the transition class.
 */
export function applyTheme(option: string): void {
  const resolved = resolveTheme(option);
  try {
    localStorage.setItem(THEME_OPTION_KEY, option);
    localStorage.setItem(THEME_RESOLVED_KEY, resolved);
  } catch {
    // Storage can be unavailable; the theme still applies to this page.
  }
  const root = document.documentElement;
  if (root.getAttribute("data-theme") === resolved) return;
  root.classList.add(TRANSITION_CLASS);
  root.setAttribute("data-theme", resolved);
  clearTimeout(transitionTimer);
  transitionTimer = setTimeout(() => root.classList.remove(TRANSITION_CLASS), TRANSITION_MS);
}

let stopCurrent: (() => void) | null = null;

/**
 * Follows the system colour scheme while the option is "system". One watcher
 * per page: each call ends the previous one. Returns the way to stop it.
 */
export function watchSystemTheme(option: string): () => void {
  stopCurrent?.();
  stopCurrent = null;
  if (option !== "system" || typeof window.matchMedia !== "function") return () => {};
  const query = window.matchMedia(DARK_QUERY);
  const onChange = () => applyTheme("system");
  query.addEventListener("change", onChange);
  const stop = () => {
    query.removeEventListener("change", onChange);
    if (stopCurrent === stop) stopCurrent = null;
  };
  stopCurrent = stop;
  return stop;
}
