import type { Blockquote, Nodes, Root } from "mdast";

export const ALERT_TYPES = ["note", "tip", "important", "warning", "caution"] as const;
export type AlertType = (typeof ALERT_TYPES)[number];

// Upper case only: "[!warning]" is an ordinary quote, as on GitHub.
const MARKER = /^\[!(NOTE|TIP|IMPORTANT|WARNING|CAUTION)\]\s*/;

/** Remark plugin: turns "> [!TYPE]" quotes into alerts marked with data-alert-type. */
export function remarkAlerts() {
  return (tree: Root) => {
    visit(tree);
  };
}

function visit(node: Nodes) {
  if (node.type === "blockquote") markAlert(node);
  if ("children" in node) for (const child of node.children) visit(child);
}

function markAlert(quote: Blockquote) {
  const paragraph = quote.children[0];
  if (paragraph?.type !== "paragraph") return;
  const text = paragraph.children[0];
  if (text?.type !== "text") return;
  const match = MARKER.exec(text.value);
  if (!match) return;

  text.value = text.value.slice(match[0].length);
  if (text.value === "") {
    paragraph.children.shift();
    if (paragraph.children[0]?.type === "break") paragraph.children.shift();
    if (paragraph.children.length === 0) quote.children.shift();
  }
  const data = (quote.data ??= {});
  data.hProperties = { ...data.hProperties, dataAlertType: match[1].toLowerCase() };
}
