import { useEffect, useRef, useState, type JSX, type MouseEvent, type ReactNode } from "react";
import type { Components, ExtraProps } from "react-markdown";
import type { ElementContent, Element as HastElement } from "hast";
import { convertFileSrc } from "../bridge";
import { useT } from "../i18n";
import { showErrorToast } from "../ui";
import type { AlertType } from "./alerts";
import { resolveImageSrc } from "./images";
import { findAnchorTarget, linkAction, openExternalUrl } from "./links";

/** Marks the preview's root; raw HTML cannot forge it (data-* attributes are stripped). */
export const PREVIEW_ROOT_ATTR = "data-markdown-preview";

/**
 * Sent to the root (the id as detail) when an in-page link's target is not
 * in the page: a long note's preview then shows the piece that holds it.
 */
export const REVEAL_EVENT = "markdown-reveal";

const ALERT_LABELS: Record<AlertType, string> = {
  note: "备注",
  tip: "提示",
  important: "重要",
  warning: "警告",
  caution: "注意",
};

const COPIED_FOR_MS = 1500;

type Props<K extends keyof JSX.IntrinsicElements> = JSX.IntrinsicElements[K] & ExtraProps;

/** The element table; built once per image base directory. */
export function previewElements(imageBaseDir: string | null): Components {
  return {
    a: PreviewLink,
    blockquote: Quote,
    code: Code,
    pre: CodeBlock,
    table: Table,
    input: TaskCheckbox,
    img: ({ node: _node, src, alt, ...rest }: Props<"img">) => (
      <img
        {...rest}
        src={resolveImageSrc(typeof src === "string" ? src : undefined, imageBaseDir, convertFileSrc) || undefined}
        alt={alt ?? ""}
        loading="lazy"
        className="markdown-image"
      />
    ),
  };
}

function PreviewLink({ node: _node, href, children, ...rest }: Props<"a">) {
  const onClick = (event: MouseEvent<HTMLAnchorElement>) => {
    event.preventDefault();
    const action = linkAction(href);
    if (action.kind === "external") {
      openExternalUrl(action.url).catch(showErrorToast);
    } else if (action.kind === "anchor") {
      const root = event.currentTarget.closest(`[${PREVIEW_ROOT_ATTR}]`);
      const target = root && findAnchorTarget(root, action.id);
      if (target) target.scrollIntoView({ behavior: "smooth", block: "start" });
      else root?.dispatchEvent(new CustomEvent(REVEAL_EVENT, { detail: action.id }));
    }
  };
  return (
    <a {...rest} href={href} onClick={onClick} onAuxClick={(event) => event.preventDefault()}>
      {children}
    </a>
  );
}

function Quote({ node: _node, children, ...rest }: Props<"blockquote">) {
  const type = (rest as Record<string, unknown>)["data-alert-type"];
  if (typeof type === "string" && type !== "") return <Alert type={type}>{children}</Alert>;
  return (
    <blockquote {...rest} className={joinClasses(rest.className, "markdown-quote")}>
      {children}
    </blockquote>
  );
}

function Alert({ type, children }: { type: string; children?: ReactNode }) {
  const t = useT();
  const known = ALERT_LABELS[type as AlertType] as string | undefined;
  const label = known ? t(`markdown.alert.${type as AlertType}`, known) : type.toUpperCase();
  return (
    <div className={`markdown-alert markdown-alert-${type}`} role="note" data-alert-type={type}>
      <p className="markdown-alert-title">
        <AlertIcon type={type} />
        <span>{label}</span>
      </p>
      {children}
    </div>
  );
}

function Code({ node, className, children, ...rest }: Props<"code">) {
  const block = (className ?? "").startsWith("language-") || textOf(node).includes("\n");
  return (
    <code {...rest} className={joinClasses(className, block ? "markdown-code" : "markdown-inline-code")}>
      {children}
    </code>
  );
}

function CodeBlock({ node, children, ...rest }: Props<"pre">) {
  const code = node?.children.find(
    (child): child is HastElement => child.type === "element" && child.tagName === "code",
  );
  const language = languageOf(code);
  return (
    <div className="markdown-code-block">
      {language && <span className="markdown-code-language">{language.toUpperCase()}</span>}
      <CopyButton text={textOf(code ?? node)} />
      <pre {...rest}>{children}</pre>
    </div>
  );
}

function CopyButton({ text }: { text: string }) {
  const t = useT();
  const [copied, setCopied] = useState(false);
  const timer = useRef<number | undefined>(undefined);
  useEffect(() => () => window.clearTimeout(timer.current), []);

  const copy = () => {
    Promise.resolve()
      .then(() => navigator.clipboard.writeText(text))
      .then(
        () => {
          setCopied(true);
          window.clearTimeout(timer.current);
          timer.current = window.setTimeout(() => setCopied(false), COPIED_FOR_MS);
        },
        () => setCopied(false),
      );
  };

  const label = copied ? t("markdown.copied", "已复制") : t("markdown.copy", "复制");
  return (
    <button type="button" className="markdown-copy-button" onClick={copy} data-copied={copied || undefined}>
      {label}
    </button>
  );
}

function Table({ node: _node, children, ...rest }: Props<"table">) {
  return (
    <div className="markdown-table-wrap">
      <table {...rest}>{children}</table>
    </div>
  );
}

function TaskCheckbox({ node: _node, ...rest }: Props<"input">) {
  return <input {...rest} disabled readOnly />;
}

function languageOf(code: HastElement | undefined): string | null {
  const classes = code?.properties.className;
  if (!Array.isArray(classes)) return null;
  for (const name of classes) {
    if (typeof name === "string" && name.startsWith("language-") && name.length > "language-".length) {
      return name.slice("language-".length);
    }
  }
  return null;
}

function textOf(node: HastElement | ElementContent | undefined): string {
  if (!node) return "";
  if (node.type === "text") return node.value;
  if ("children" in node) return node.children.map(textOf).join("");
  return "";
}

function joinClasses(...names: (string | undefined)[]): string {
  return names.filter(Boolean).join(" ");
}

const ICON_PATHS: Record<AlertType, ReactNode> = {
  note: (
    <>
      <circle cx="8" cy="8" r="6.25" />
      <path d="M8 7.25v4M8 4.75v.01" />
    </>
  ),
  tip: (
    <>
      <path d="M5.75 11.5h4.5M6.5 14h3" />
      <path d="M8 1.75a4.25 4.25 0 0 0-2.5 7.7c.45.33.75.85.75 1.4v.65h3.5v-.65c0-.55.3-1.07.75-1.4A4.25 4.25 0 0 0 8 1.75Z" />
    </>
  ),
  important: (
    <>
      <path d="M2.25 2.75h11.5v8h-6.5l-3 2.5v-2.5h-2Z" />
      <path d="M8 4.75v3M8 9.5v.01" />
    </>
  ),
  warning: (
    <>
      <path d="M8 1.9 14.6 13.5H1.4Z" />
      <path d="M8 6.25v3.5M8 11.5v.01" />
    </>
  ),
  caution: (
    <>
      <path d="M5.3 1.75h5.4l3.55 3.55v5.4l-3.55 3.55H5.3L1.75 10.7V5.3Z" />
      <path d="M8 4.75v3.75M8 10.75v.01" />
    </>
  ),
};

function AlertIcon({ type }: { type: string }) {
  const paths = ICON_PATHS[type as AlertType] ?? ICON_PATHS.note;
  return (
    <svg
      className="markdown-alert-icon"
      viewBox="0 0 16 16"
      width="16"
      height="16"
      fill="none"
      stroke="currentColor"
      strokeWidth="1.4"
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
    >
      {paths}
    </svg>
  );
}
