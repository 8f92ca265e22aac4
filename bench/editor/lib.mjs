// What the editor benchmarks share: the engine's floor for typing, the
// memory of the web processes a run started, and the summary of samples.

// The engine's own floor: a bare text area of the same size and text,
// outside the page's components, typed into the same way. Its text is the
// editor's as it stands and is written after the field is in the page, as
// the editor's is: WebKit lays a long text out far more slowly on every key
// when it was written into a detached field, or when the text written does
// not end with a line break.
export function bareTextArea(width, atEnd) {
  const text = document.querySelector('[data-testid="editor-body"]').value;
  const field = document.createElement("textarea");
  field.setAttribute("data-testid", "bare");
  const body = document.querySelector('[data-testid="editor-body"]');
  const style = getComputedStyle(body);
  Object.assign(field.style, {
    position: "fixed",
    left: "0",
    top: "0",
    zIndex: "99999",
    width: `${width}px`,
    height: "600px",
    font: style.font,
    lineHeight: style.lineHeight,
    padding: style.padding,
    background: "white",
  });
  document.body.append(field);
  field.value = text;
  const samples = [];
  window.__samples = samples;
  field.addEventListener("keydown", () => samples.push({ down: performance.now(), paint: null }), true);
  field.addEventListener("input", () => {
    const s = samples.at(-1);
    requestAnimationFrame(() => setTimeout(() => (s.paint = performance.now() - s.down), 0));
  });
  field.focus();
  const at = atEnd ? text.length : 0;
  field.setSelectionRange(at, at);
  field.scrollTop = atEnd ? field.scrollHeight : 0;
}

export { webProcessMemory } from "../../tests/e2e/lib/procs.mjs";

const sorted = (values) => values.filter((x) => typeof x === "number").sort((a, b) => a - b);
const at = (v, q) => v[Math.min(v.length - 1, Math.floor(q * v.length))];

/** The value below which the fraction `q` of the samples lie (NaN without samples). */
export const quantile = (values, q) => {
  const v = sorted(values);
  return v.length === 0 ? NaN : at(v, q);
};

export const median = (values) => quantile(values, 0.5);

export const stats = (values) => {
  const v = sorted(values);
  if (v.length === 0) return "n/a";
  return `median ${at(v, 0.5).toFixed(1)} ms, p95 ${at(v, 0.95).toFixed(1)} ms, max ${v.at(-1).toFixed(1)} ms (n=${v.length})`;
};


// A note of ordinary Markdown: headings, paragraphs, lists, code and math.
export function bigNote(bytes) {
  const parts = [];
  let size = 0;
  for (let k = 0; size < bytes; k++) {
    const section = [
      `## 第 ${k} 节 Section ${k}`,
      "",
      `这是第 ${k} 段正文，写一些普通的句子。Plain text with **bold**, *italic* and \`code\` in paragraph ${k}.`,
      "",
      "- 第一项 first item",
      "- 第二项 second item",
      `- 第三项 with $a_${k} + b = c$`,
      "",
      "```js",
      `function f${k}(x) {`,
      "  return x * 2;",
      "}",
      "```",
      "",
      "$$",
      `\\sum_{i=0}^{${k}} i^2`,
      "$$",
      "",
    ].join("\n");
    parts.push(section);
    size += Buffer.byteLength(section) + 1;
  }
  return parts.join("\n");
}
