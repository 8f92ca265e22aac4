import type { ReactNode } from "react";
import { renderToStaticMarkup } from "react-dom/server";

/** Renders to markup and parses it back into an element, for structural checks. */
export function renderToElement(node: ReactNode): HTMLElement {
  const holder = document.createElement("div");
  holder.innerHTML = renderToStaticMarkup(node);
  return holder;
}
