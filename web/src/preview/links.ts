import { invoke } from "../bridge";
import { decodeOrKeep } from "./decode";

export type LinkAction =
  | { kind: "external"; url: string }
  | { kind: "anchor"; id: string }
  | { kind: "none" };

/** What a click on a preview link does; nothing ever navigates the window. */
export function linkAction(href: string | null | undefined): LinkAction {
  if (!href) return { kind: "none" };
  if (/^https?:\/\//i.test(href)) return { kind: "external", url: href };
  if (href.startsWith("#")) return { kind: "anchor", id: decodeOrKeep(href.slice(1)) };
  return { kind: "none" };
}

/**
 * The element an in-page link points at, looked up inside the preview only.
 * The sanitiser prefixes ids written in raw HTML (and footnote ids, which
 * already carry the prefix) with "user-content-", so that form is tried too.
 */
export function findAnchorTarget(root: ParentNode, id: string): Element | null {
  if (!id) return null;
  const withIds = Array.from(root.querySelectorAll("[id]"));
  for (const wanted of [id, `user-content-${id}`]) {
    const found = withIds.find((el) => el.id === wanted);
    if (found) return found;
  }
  return null;
}

/** Opens a web address in the system browser through the native opener. */
export function openExternalUrl(url: string): Promise<void> {
  return invoke<void>("plugin:opener|open_url", { url });
}
