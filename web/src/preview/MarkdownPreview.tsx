import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState, type RefObject } from "react";
import Markdown, { type Components } from "react-markdown";
import { useT } from "../i18n";
import "katex/dist/katex.min.css";
import "./preview.css";
import { CHUNKED_FROM, cutMarkdown, cutMarkdownLater, looseEnds, PieceNames, type Cutting, type MarkdownPiece } from "./chunks";
import { PREVIEW_ROOT_ATTR, previewElements, REVEAL_EVENT } from "./elements";
import { findAnchorTarget } from "./links";
import { pieceSource, rehypePluginsFrom } from "./pipeline";
import { headingsShareAnId, pieceWithAnchor } from "./slugs";
import type { MarkdownPreviewProps } from "./types";
import {
  anchorItem,
  CONTINUES_ATTR,
  CUT_ATTR,
  initialRange,
  itemsOf,
  LINES_ATTR,
  PIECE_CLASS,
  pixelsPerLine,
  PLACEHOLDER_CLASS,
  planRange,
  standInAttrs,
  type Geometry,
  type Range,
  type StoodIn,
} from "./windowing";

const rootAttrs = { [PREVIEW_ROOT_ATTR]: "" };

// A web font that arrives makes the engine lay all text out again, the
// editor's included: with a long note in it, seconds per font. So the
// formula fonts are fetched together as soon as the preview's code is, not
// one by one as the first formulas of a long note ask for them.
const FORMULA_FONTS = [
  "1em KaTeX_Main",
  "bold 1em KaTeX_Main",
  "italic 1em KaTeX_Main",
  "italic 1em KaTeX_Math",
  "1em KaTeX_AMS",
  "1em KaTeX_Size1",
  "1em KaTeX_Size2",
];
if (typeof document !== "undefined" && document.fonts?.load) {
  for (const font of FORMULA_FONTS) document.fonts.load(font).catch(() => {});
}

interface PieceProps {
  text: string;
  renderHtml: boolean;
  components: Components;
  /** The number of the first item of an ordered list the piece goes on with. */
  start?: number;
  /** The note's link reference definitions, for a piece of a long note that may use them. */
  definitions?: string;
  /** Its first or its last top-level list is part of a loose list cut there. */
  looseFirst?: boolean;
  looseLast?: boolean;
}

// One piece renders its blocks without a wrapper of its own, and renders
// again only when its own text changes.
const Piece = memo(function Piece({ text, renderHtml, components, start, definitions, looseFirst, looseLast }: PieceProps) {
  const plugins = useMemo(() => rehypePluginsFrom(renderHtml, start), [renderHtml, start]);
  const { source, remarkPlugins } = useMemo(
    () => pieceSource(text, definitions, { first: looseFirst === true, last: looseLast === true }),
    [text, definitions, looseFirst, looseLast],
  );
  return (
    <Markdown remarkPlugins={remarkPlugins} rehypePlugins={plugins} components={components}>
      {source}
    </Markdown>
  );
});

interface ShownProps {
  text: string;
  lines: number;
  join: Join;
  definitions?: string;
  renderHtml: boolean;
  components: Components;
}

// A shown piece is one child of the root: its blocks inside an element that
// lays them out as the root's own (display: contents).
const ShownPiece = memo(
  function ShownPiece({ text, lines, join, definitions, renderHtml, components }: ShownProps) {
    const attrs = {
      [LINES_ATTR]: lines,
      ...(join.continues ? { [CONTINUES_ATTR]: "" } : {}),
      ...(join.continued ? { [CUT_ATTR]: "" } : {}),
    };
    return (
      <div className={PIECE_CLASS} {...attrs}>
        {/* The line break the whole text has between blocks: between two
            blocks of text (HTML shown as text) it is a space. */}
        {"\n"}
        <Piece
          text={text}
          renderHtml={renderHtml}
          components={components}
          start={join.start}
          definitions={definitions}
          looseFirst={join.looseFirst}
          looseLast={join.looseLast}
        />
      </div>
    );
  },
  (a, b) =>
    a.text === b.text &&
    a.lines === b.lines &&
    a.join.continues === b.join.continues &&
    a.join.continued === b.join.continued &&
    a.join.start === b.join.start &&
    a.join.looseFirst === b.join.looseFirst &&
    a.join.looseLast === b.join.looseLast &&
    a.definitions === b.definitions &&
    a.renderHtml === b.renderHtml &&
    a.components === b.components,
);

/** The nearest ancestor that scrolls vertically; null for the window. */
function scrollParent(el: HTMLElement): HTMLElement | null {
  const view = el.ownerDocument.defaultView;
  for (let at = el.parentElement; at && at !== el.ownerDocument.body; at = at.parentElement) {
    const overflow = view?.getComputedStyle(at).overflowY;
    if (overflow === "auto" || overflow === "scroll" || overflow === "overlay") return at;
  }
  return null;
}

function viewOf(scroller: HTMLElement | null): { top: number; bottom: number } {
  if (!scroller) return { top: 0, bottom: window.innerHeight };
  const top = scroller.getBoundingClientRect().top + scroller.clientTop;
  return { top, bottom: top + scroller.clientHeight };
}

/** Where each piece is among the root's items. */
interface Laid {
  /** How many items the root holds. */
  items: number;
  /** Per piece, the item it is or stands in. */
  itemOf: Int32Array;
  /** Per piece, how far below the top of its stand-in it starts (0 when shown). */
  below: Float64Array;
}

// The root's items for a range of shown pieces, what each stand-in stands
// for (by item), and where each piece is among the items. Heights are kept
// to a hundredth of a pixel, as the stand-in's attributes give them.
function layOut(flat: Flat, range: Range, height: (piece: number) => number) {
  const count = flat.keys.length;
  const items = itemsOf(count, (i) => i >= range.from && i < range.to);
  const stood: StoodIn[][] = [];
  const laid: Laid = { items: items.length, itemOf: new Int32Array(count), below: new Float64Array(count) };
  items.forEach((item, k) => {
    if ("piece" in item) {
      laid.itemOf[item.piece] = k;
      return;
    }
    const run: StoodIn[] = (stood[k] = []);
    let below = 0;
    for (let i = item.from; i < item.to; i++) {
      const h = Math.round(height(i) * 100) / 100;
      laid.itemOf[i] = k;
      laid.below[i] = below;
      run.push({ lines: flat.lines[i], height: h, continues: flat.joins[i].continues });
      below += h;
    }
  });
  return { items, stood, laid };
}

// Piece tops read from the page once each per pass: a shown piece starts at
// its first block, one that renders nothing where the next piece starts, one
// not shown where the heights before it in its stand-in end.
function geometryOf(root: HTMLElement, elements: readonly Element[], laid: Laid): Geometry {
  const count = laid.itemOf.length;
  const tops = new Float64Array(count).fill(NaN);
  let end: number | null = null;
  const g: Geometry = {
    count,
    end: () => (end ??= root.getBoundingClientRect().bottom),
    top(i) {
      if (!Number.isNaN(tops[i])) return tops[i];
      const item = elements[laid.itemOf[i]];
      if (item.classList.contains(PLACEHOLDER_CLASS)) return (tops[i] = item.getBoundingClientRect().top + laid.below[i]);
      const box = item.firstElementChild;
      return (tops[i] = box ? box.getBoundingClientRect().top : i + 1 < count ? g.top(i + 1) : g.end());
    },
  };
  return g;
}

interface Join {
  /** Goes on with the list the piece before ends with. */
  continues: boolean;
  /** Ends with a list the next piece goes on with. */
  continued: boolean;
  start?: number;
  /** The list it goes on with, or the one it ends with that goes on, is a loose one. */
  looseFirst: boolean;
  looseLast: boolean;
}

interface Flat {
  keys: string[];
  lines: number[];
  joins: Join[];
  index: Map<string, number>;
}

const joinsOf = (pieces: readonly MarkdownPiece[]): Join[] =>
  pieces.map((p, i) => {
    const loose = looseEnds(p, pieces[i + 1]);
    return {
      continues: p.continues === true,
      continued: pieces[i + 1]?.continues === true,
      start: p.start,
      looseFirst: loose.first,
      looseLast: loose.last,
    };
  });

// A stand-in's height before its piece was ever measured: text lines at the
// preview's line height, a little less for the blank lines between blocks.
const FIRST_GUESS_PER_LINE = 1.9 * 0.8;
const ESTIMATE_TOLERANCE = 0.1;

interface WindowedProps {
  root: RefObject<HTMLDivElement | null>;
  pieces: MarkdownPiece[];
  fontSize: number;
  renderHtml: boolean;
  components: Components;
}

/**
 * A long note's pieces, shown around the visible part only. A new text
 * renders nothing here until its pieces are cut.
 */
const WindowedPieces = memo(function WindowedPieces({ root, pieces, fontSize, renderHtml, components }: WindowedProps) {
  const texts = useMemo(() => pieces.map((p) => p.text), [pieces]);
  const [names] = useState(() => new PieceNames());
  const flat = useMemo<Flat>(() => {
    const keys = names.name(texts);
    return { keys, lines: pieces.map((p) => p.lines), joins: joinsOf(pieces), index: new Map(keys.map((k, i) => [k, i])) };
  }, [texts, names, pieces]);
  // Heights of the pieces shown so far, by key: a piece keeps it wherever it moves.
  const measured = useRef(new Map<string, number>());
  const [learnt, setLearnt] = useState<number | null>(null);
  const perLine = learnt ?? fontSize * FIRST_GUESS_PER_LINE;
  const [range, setRange] = useState<Range>(() =>
    initialRange(
      flat.lines.map((n) => n * perLine),
      3 * window.innerHeight,
    ),
  );
  // What stays in place on the screen while pieces above it change.
  const anchor = useRef<{ key: string; offset: number } | null>(null);
  const revealing = useRef<string | null>(null);
  const { items, stood, laid } = layOut(flat, range, (i) => measured.current.get(flat.keys[i]) ?? flat.lines[i] * perLine);
  const latest = useRef({ flat, range, perLine, learnt, texts, laid });
  latest.current = { flat, range, perLine, learnt, texts, laid };

  const update = () => {
    const el = root.current;
    if (!el) return;
    const { flat, range, perLine, learnt, laid } = latest.current;
    const elements = Array.from(el.children);
    if (elements.length !== laid.items) return;
    const scroller = scrollParent(el);
    let g = geometryOf(el, elements, laid);

    const held = anchor.current;
    anchor.current = null;
    if (held && scroller) {
      const i = flat.index.get(held.key);
      const shift = i === undefined ? 0 : g.top(i) - viewOf(scroller).top - held.offset;
      if (Math.abs(shift) >= 0.5) {
        scroller.scrollTop += shift;
        g = geometryOf(el, elements, laid);
      }
    }
    const wanted = revealing.current;
    revealing.current = null;
    const target = wanted === null ? null : findAnchorTarget(el, wanted);
    if (target) {
      // At once: a smooth scroll would end where the target was before the
      // pieces on the way were laid out.
      target.scrollIntoView({ block: "start" });
      g = geometryOf(el, elements, laid);
    }

    const known = measured.current;
    for (let i = range.from; i < Math.min(range.to, flat.keys.length); i++) {
      const bottom = i + 1 < g.count ? g.top(i + 1) : g.end();
      known.set(flat.keys[i], Math.max(0, bottom - g.top(i)));
    }
    if (known.size > flat.keys.length) {
      for (const key of known.keys()) if (!flat.index.has(key)) known.delete(key);
    }
    const view = viewOf(scroller);
    const first = Math.min(anchorItem(g, view.top, view.bottom), flat.keys.length - 1);
    const hold = () => {
      if (first >= 0) anchor.current = { key: flat.keys[first], offset: g.top(first) - view.top };
    };
    const pairs = function* () {
      for (const [key, height] of known) yield [height, flat.lines[flat.index.get(key)!]] as [number, number];
    };
    const next = pixelsPerLine(pairs(), perLine);
    if (learnt === null || Math.abs(next - perLine) > ESTIMATE_TOLERANCE * perLine) {
      if (next !== perLine) {
        hold();
        setLearnt(next);
      }
    }
    const plan = planRange(range, g, view.top, view.bottom);
    if (plan) {
      hold();
      setRange(plan);
    }
  };
  const updateRef = useRef(update);
  updateRef.current = update;

  useLayoutEffect(() => update());

  useEffect(() => {
    const el = root.current;
    if (!el) return;
    const scroller = scrollParent(el);
    let frame = 0;
    const schedule = () => {
      if (frame === 0) frame = requestAnimationFrame(() => ((frame = 0), updateRef.current()));
    };
    const target: HTMLElement | Window = scroller ?? window;
    target.addEventListener("scroll", schedule, { passive: true });
    const resize = typeof ResizeObserver === "function" ? new ResizeObserver(schedule) : null;
    if (scroller) resize?.observe(scroller);
    else window.addEventListener("resize", schedule);
    // An in-page link to a heading of a piece not shown: show that piece, then go there.
    const onReveal = (e: Event) => {
      const id = (e as CustomEvent<string>).detail;
      const { texts, flat } = latest.current;
      const i = pieceWithAnchor(texts, id);
      if (i === null || i >= flat.keys.length) return;
      revealing.current = id;
      setRange({ from: i, to: i + 1 });
    };
    el.addEventListener(REVEAL_EVENT, onReveal);
    return () => {
      cancelAnimationFrame(frame);
      target.removeEventListener("scroll", schedule);
      window.removeEventListener("resize", schedule);
      resize?.disconnect();
      el.removeEventListener(REVEAL_EVENT, onReveal);
    };
  }, [root]);

  return items.map((item, k) => {
    if ("piece" in item) {
      const i = item.piece;
      return (
        <ShownPiece
          key={flat.keys[i]}
          text={texts[i]}
          lines={flat.lines[i]}
          join={flat.joins[i]}
          definitions={pieces[i].definitions}
          renderHtml={renderHtml}
          components={components}
        />
      );
    }
    const run = stood[k];
    const height = run.reduce((sum, p) => sum + p.height, 0);
    return <div key={`~${flat.keys[item.from]}`} className={PLACEHOLDER_CLASS} {...standInAttrs(run)} style={{ height: `${height}px` }} />;
  });
});

/**
 * A note too short to be windowed, shown piece by piece all the same: a key
 * then parses again only the piece it falls in. Parsing a note of a few
 * kilobytes whole makes some megabytes of short-lived objects, and the
 * engine answers that much with a collection of its whole heap every few
 * seconds of typing, which holds every window's frame when it comes.
 */
const AllPieces = memo(function AllPieces({ pieces, renderHtml, components }: Omit<WindowedProps, "root" | "fontSize">) {
  const [names] = useState(() => new PieceNames());
  const keys = useMemo(() => names.name(pieces.map((p) => p.text)), [pieces, names]);
  const joins = useMemo(() => joinsOf(pieces), [pieces]);
  return pieces.map((p, i) => (
    <ShownPiece
      key={keys[i]}
      text={p.text}
      lines={p.lines}
      join={joins[i]}
      definitions={p.definitions}
      renderHtml={renderHtml}
      components={components}
    />
  ));
});

// Text saved on Windows (or by an editor there) keeps its CR LF, and a lone
// CR is a line end too; the Markdown pipeline keeps them in the text it
// hands on, where a soft break would then show as nothing instead of a space.
// Only what is rendered is changed: the note keeps its bytes.
const withLineFeeds = (text: string) => (text.includes("\r") ? text.replace(/\r\n?/g, "\n") : text);

// Whether a text looks like an edit of another rather than another note:
// an edit leaves its start or its end as it was.
const ENDS = 256;
const sameNote = (a: string, b: string) => a.slice(0, ENDS) === b.slice(0, ENDS) || a.slice(-ENDS) === b.slice(-ENDS);

// The pieces of the text. A short text, and a long one shown first, is cut
// at once; each later version of a long one is cut again where it changed,
// in slices between other tasks, and until that is done the pieces of the
// version before stay on screen.
function usePieces(content: string, renderHtml: boolean): MarkdownPiece[] | null {
  const cutting = useRef<Cutting | null>(null);
  const [, setCut] = useState(0);
  const now = cutting.current;
  if (now === null || now.renderHtml !== renderHtml || content.length < CHUNKED_FROM || !sameNote(now.text, content)) {
    if (now?.text !== content || now.renderHtml !== renderHtml) {
      const short = content.length < CHUNKED_FROM;
      cutting.current = short && headingsShareAnId(content) ? null : cutMarkdown(null, content, renderHtml, short ? 0 : CHUNKED_FROM);
    }
  }
  useEffect(() => {
    const from = cutting.current;
    if (from === null || from.text === content) return;
    const task = cutMarkdownLater(from, content, renderHtml, (done) => {
      cutting.current = done;
      setCut((n) => n + 1);
    });
    return () => task.cancel();
  }, [content, renderHtml]);
  return cutting.current?.pieces ?? null;
}

export default function MarkdownPreview({
  content: stored,
  fontSize = 14,
  renderHtml = false,
  imageBaseDir = null,
}: MarkdownPreviewProps) {
  const t = useT();
  const root = useRef<HTMLDivElement | null>(null);
  const content = useMemo(() => withLineFeeds(stored), [stored]);
  const components = useMemo(() => previewElements(imageBaseDir), [imageBaseDir]);
  const pieces = usePieces(content, renderHtml);
  const empty = !/\S/.test(content);

  // The root's children are the rendered top-level blocks in source order
  // (a long note's grouped by piece); the split view's scroll sync pairs
  // them with source blocks.
  return (
    <div ref={root} {...rootAttrs} className="font-body markdown-selectable" style={{ fontSize: `${fontSize}px` }}>
      {empty ? (
        <p className="markdown-empty-hint">{t("markdown.emptyHint", "预览区会显示当前笔记内容")}</p>
      ) : pieces === null ? (
        <Piece text={content} renderHtml={renderHtml} components={components} />
      ) : content.length < CHUNKED_FROM ? (
        <AllPieces pieces={pieces} renderHtml={renderHtml} components={components} />
      ) : (
        <WindowedPieces
          root={root}
          pieces={pieces}
          fontSize={fontSize}
          renderHtml={renderHtml}
          components={components}
        />
      )}
    </div>
  );
}
