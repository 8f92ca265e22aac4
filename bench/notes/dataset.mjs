// A note store of realistic size written straight to disk in the store's own
// format: note files under notes/ and notes/<category>/, and metadata.json
// with each entry's file name, word count and preview made as the store
// makes them. Five categories of about 14 % of the notes each; the rest is
// uncategorised. Bodies are 200 to 3 000 characters of Markdown, half
// Chinese, half English. The same seed gives the same texts, categories and
// order; note ids are fresh each time.
//
//   node bench/notes/dataset.mjs <data directory> <notes>
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";

export const CATEGORIES = ["工作", "Reading", "旅行", "Projects", "日记"];
const CATEGORY_SHARE = 0.14;

// White_Space as the store counts it.
const WS = /[\t\n\v\f\r \u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]+/u;

export const countWords = (content) => [...content].filter((c) => !WS.test(c)).length;
export const preview = (content) =>
  [...content.split(WS).filter(Boolean).join(" ")].slice(0, 80).join("");

// Titles here hold no separator but spaces and stay under the length the
// store cuts names at, so the name is the id and the words joined by "_".
export const fileNameFor = (id, title) => {
  const name = title.trim().split(WS).filter(Boolean).join("_");
  return name ? `${id}_${name}.md` : `${id}.md`;
};

function random(seed) {
  let s = seed >>> 0 || 1;
  return () => {
    s ^= s << 13;
    s ^= s >>> 17;
    s ^= s << 5;
    return (s >>> 0) / 4294967296;
  };
}

const ZH = "今天整理了一些想法关于项目的进度和下一步的计划需要和同事讨论细节记录读书笔记与旅行见闻天气很好适合写作".split("");
const EN = "the quick notes about meeting plans reading list travel budget ideas draft review weekly summary project tasks".split(" ");

function words(rnd, n, zh) {
  const out = [];
  for (let i = 0; i < n; i++) out.push(zh ? ZH[Math.floor(rnd() * ZH.length)] : EN[Math.floor(rnd() * EN.length)]);
  return zh ? out.join("") : out.join(" ");
}

function body(rnd, title, zh) {
  const target = 200 + Math.floor(rnd() * 2800);
  const parts = [`# ${title}`, ""];
  let size = [...parts.join("\n")].length;
  while (size < target) {
    const kind = rnd();
    const line =
      kind < 0.15
        ? `## ${words(rnd, 3, zh)}`
        : kind < 0.35
          ? `- ${words(rnd, 6, zh)}`
          : kind < 0.4
            ? "```\n" + words(rnd, 5, false) + "\n```"
            : words(rnd, zh ? 40 : 14, zh) + (zh ? "。" : ".");
    parts.push(line, "");
    size += [...line].length + 2;
  }
  return [...parts.join("\n")].slice(0, target).join("");
}

// Times in the store's text form, spread over a year, newest first in order.
function stamp(ms) {
  return new Date(ms).toISOString();
}

/** Writes `count` notes into `dataDir` (which holds nothing else of the store). */
export function writeStore(dataDir, count, { seed = 31 } = {}) {
  const rnd = random(seed + count);
  const notesDir = path.join(dataDir, "notes");
  fs.mkdirSync(notesDir, { recursive: true });
  for (const c of CATEGORIES) fs.mkdirSync(path.join(notesDir, c), { recursive: true });
  const entries = [];
  const now = Date.UTC(2026, 11, 1);
  for (let i = 0; i < count; i++) {
    const r = rnd();
    const category = r < CATEGORY_SHARE * CATEGORIES.length ? CATEGORIES[Math.floor(r / CATEGORY_SHARE)] : "";
    const zh = rnd() < 0.5;
    const title = zh ? `笔记 ${i} ${words(rnd, 4, true)}` : `Note ${i} ${words(rnd, 3, false)}`;
    const content = body(rnd, title, zh);
    const id = crypto.randomUUID();
    const fileName = fileNameFor(id, title);
    fs.writeFileSync(path.join(notesDir, category, fileName), content);
    const updated = now - Math.floor(rnd() * 365 * 86400000);
    entries.push({
      id,
      title,
      fileName,
      category,
      createdAt: stamp(updated - Math.floor(rnd() * 30 * 86400000)),
      updatedAt: stamp(updated),
      wordCount: countWords(content),
      preview: preview(content),
    });
  }
  fs.writeFileSync(path.join(dataDir, "metadata.json"), JSON.stringify({ notes: entries }, null, 2) + "\n");
  return entries;
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const [dir, count] = process.argv.slice(2);
  if (!dir || !count) {
    console.error("usage: node bench/notes/dataset.mjs <data directory> <notes>");
    process.exit(2);
  }
  const entries = writeStore(dir, Number(count));
  console.log(`${entries.length} notes written to ${dir}`);
}
