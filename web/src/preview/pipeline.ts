import type { Options as MarkdownOptions } from "react-markdown";
import remarkGfm from "remark-gfm";
import remarkMath from "remark-math";
import rehypeRaw from "rehype-raw";
import rehypeSanitize, { defaultSchema, type Options as SanitizeSchema } from "rehype-sanitize";
import rehypeKatex from "rehype-katex";
import rehypeSlug from "rehype-slug";
import { remarkAlerts } from "./alerts";

type PluggableList = NonNullable<MarkdownOptions["rehypePlugins"]>;

const base = defaultSchema.attributes ?? {};

/** What raw HTML may keep: GitHub's rules plus a few presentational tags. */
export const previewSchema: SanitizeSchema = {
  ...defaultSchema,
  tagNames: [...(defaultSchema.tagNames ?? []), "mark", "center", "font", "u", "abbr"],
  attributes: {
    ...base,
    "*": [...(base["*"] ?? []), "style", "className", "data-alert-type", "dataAlertType"],
    font: [...(base.font ?? []), "color", "size", "face"],
    abbr: [...(base.abbr ?? []), "title"],
  },
};

export const remarkPlugins: PluggableList = [remarkGfm, remarkMath, remarkAlerts];

// The sanitiser must see the parsed raw HTML (so it runs after rehype-raw) and
// must not see KaTeX's output (its classes and inline styles would be stripped).
const withRawHtml: PluggableList = [rehypeRaw, [rehypeSanitize, previewSchema], rehypeKatex, rehypeSlug];
const withoutRawHtml: PluggableList = [rehypeKatex, rehypeSlug];

export function rehypePlugins(renderHtml: boolean): PluggableList {
  return renderHtml ? withRawHtml : withoutRawHtml;
}

interface HastNode {
  type: string;
  tagName?: string;
  properties?: Record<string, unknown>;
  children?: HastNode[];
}

// Numbers the first top-level ordered list from `start`: the part of the
// list cut off before it holds the items above.
function numberFrom(start: number) {
  return (tree: HastNode) => {
    const list = tree.children?.find((n) => n.type === "element" && n.tagName === "ol");
    if (list) list.properties = { ...list.properties, start };
  };
}

interface MdastNode {
  type: string;
  position?: { start: { offset?: number } };
  children?: MdastNode[];
  spread?: boolean | null;
}

/** Which of a piece's top-level lists are parts of a loose list cut where the piece starts or ends. */
export interface LooseEnds {
  first: boolean;
  last: boolean;
}

// A part of a loose list may hold a single item, or items with no blank
// line between them, and would render tight on its own.
function looseAt({ first, last }: LooseEnds) {
  return (tree: MdastNode) => {
    const lists = tree.children?.filter((n) => n.type === "list") ?? [];
    if (first && lists.length > 0) lists[0].spread = true;
    if (last && lists.length > 0) lists[lists.length - 1].spread = true;
  };
}

// Of the text before `from`, keeps only the link reference definitions.
function definitionsOnlyBefore(from: number) {
  return (tree: MdastNode) => {
    tree.children = tree.children?.filter((n) => n.type === "definition" || (n.position?.start.offset ?? from) >= from);
  };
}

/**
 * The text a piece renders and its Markdown-tree plugins: its own text after
 * the note's `definitions` it is given, of which only the link reference
 * definitions take effect and nothing shows; its first or last list loose
 * as `loose` says.
 */
export function pieceSource(
  text: string,
  definitions: string | undefined,
  loose?: LooseEnds,
): { source: string; remarkPlugins: PluggableList } {
  const before = definitions ? definitions + "\n\n" : "";
  const plugins: PluggableList = before ? [...remarkPlugins, [definitionsOnlyBefore, before.length]] : remarkPlugins;
  return { source: before + text, remarkPlugins: loose && (loose.first || loose.last) ? [...plugins, [looseAt, loose]] : plugins };
}

/** The HTML-tree plugins of a piece whose ordered list goes on from `start`. */
export function rehypePluginsFrom(renderHtml: boolean, start: number | undefined): PluggableList {
  return start === undefined ? rehypePlugins(renderHtml) : [...rehypePlugins(renderHtml), [numberFrom, start]];
}
