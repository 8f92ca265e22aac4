// The engine may end a window's web process (out of memory, a crash) and
// then loads the page again at its current address. Each view keeps in that
// address which note it shows, so that the page coming back shows it again.

/** Sets (or, for null, removes) parameters of the page's address without a navigation. */
export function keepInAddress(changes: Record<string, string | null>): void {
  const url = new URL(window.location.href);
  for (const [name, value] of Object.entries(changes)) {
    if (value === null) url.searchParams.delete(name);
    else url.searchParams.set(name, value);
  }
  if (url.href !== window.location.href) window.history.replaceState(window.history.state, "", url.href);
}

/** The note the main window showed before its page was loaded again; null on a first start. */
export function noteShownBefore(): string | null {
  return new URLSearchParams(window.location.search).get("noteId") || null;
}

/** What a quick notepad shows: its note, or that it waits hidden in the pool. */
export function keepPadInAddress(noteId: string | null, waiting: boolean): void {
  keepInAddress({ noteId: waiting ? null : noteId, standby: waiting ? "1" : null });
}
