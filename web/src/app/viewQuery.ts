export type ViewName = "main" | "notepad" | "tile";

export interface ViewQuery {
  view: ViewName;
  /** Given to the notepad and tile views only, and only when not empty. */
  noteId?: string;
}

/** Reads the view from the page address's query; anything unknown is the main window. */
export function parseViewQuery(search: string): ViewQuery {
  const params = new URLSearchParams(search);
  const raw = params.get("view");
  const view: ViewName = raw === "notepad" || raw === "tile" ? raw : "main";
  const noteId = params.get("noteId");
  return view !== "main" && noteId ? { view, noteId } : { view };
}

/** True when this notepad window was built in advance and waits hidden in the pool. */
export function isStandbyWindow(search: string): boolean {
  return new URLSearchParams(search).get("standby") === "1";
}
