// The engine shows an element's title as a native tooltip, and shows it
// again at the first pointer motion after a press, over whatever the press
// opened. Browsers keep it away until the pointer leaves the control; so does
// this: the pressed control's title waits in a data attribute until then.
const WAITING = "data-pressed-title";

function putAway(el: Element): void {
  el.setAttribute(WAITING, el.getAttribute("title") ?? "");
  el.removeAttribute("title");
}

function onPress(e: PointerEvent): void {
  const target = e.target instanceof Element ? e.target : null;
  // A control already pressed counts as itself, not as its titled container.
  const control = target?.closest(`[title], [${WAITING}]`);
  if (!control || control.hasAttribute(WAITING)) return;
  putAway(control);
  // A title rendered anew meanwhile (a toggle's label that changed with the press) waits too.
  const renders = new MutationObserver(() => {
    if (control.hasAttribute("title")) putAway(control);
  });
  renders.observe(control, { attributes: true, attributeFilter: ["title"] });
  const giveBack = () => {
    renders.disconnect();
    control.removeEventListener("pointerleave", giveBack);
    const title = control.getAttribute(WAITING);
    control.removeAttribute(WAITING);
    if (title !== null && !control.hasAttribute("title")) control.setAttribute("title", title);
  };
  control.addEventListener("pointerleave", giveBack);
}

/** Installs the rule for the whole page; returns its removal. */
export function hideTooltipsOnPress(doc: Document = document): () => void {
  doc.addEventListener("pointerdown", onPress, true);
  return () => doc.removeEventListener("pointerdown", onPress, true);
}
