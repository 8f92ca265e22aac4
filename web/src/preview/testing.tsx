import { act, type ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";
import { renderToStaticMarkup } from "react-dom/server";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface Mounted {
  container: HTMLElement;
  rerender(node: ReactNode): Promise<void>;
  unmount(): void;
}

/** Renders into a live document, so events and effects run. */
export async function mount(node: ReactNode): Promise<Mounted> {
  const container = document.createElement("div");
  document.body.append(container);
  let root: Root | undefined;
  await act(async () => {
    root = createRoot(container);
    root.render(node);
  });
  return {
    container,
    rerender: (next) =>
      act(async () => {
        root!.render(next);
      }),
    unmount: () => {
      act(() => root!.unmount());
      container.remove();
    },
  };
}

/** Renders to markup and parses it back into an element, for structural checks. */
export function renderToElement(node: ReactNode): HTMLElement {
  const holder = document.createElement("div");
  holder.innerHTML = renderToStaticMarkup(node);
  return holder;
}
