// The preview beside the editor, in the real window: math, alerts, raw HTML,
// what never runs, links through the opener and the code block's copy button.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { withApp } from "./lib/harness.mjs";
import { createNote, openNote, ready, reloadWithConfig, sleep, waitFor } from "./lib/mainwin.mjs";

const NOTE = [
  "Inline $E=mc^2$ here.",
  "",
  "> [!WARNING]",
  "> Mind the step.",
  "",
  "> [!warning]",
  "> Only a quote.",
  "",
  "Marked <mark>this</mark>.",
  "",
  "<script>window.__ran = 'script'</script>",
  "",
  '<img src="nowhere.png" onerror="window.__ran = \'onerror\'">',
  "",
  "[bad](javascript:window.__ran='link') and [site](https://example.com/page)",
  "",
  "```js",
  "const a = 1;",
  "console.log(a);",
  "```",
].join("\n");

// A desktop entry that records the addresses it is asked to open, made the
// default for web links in the test's own XDG directories.
function recordingBrowser(app) {
  const record = path.join(app.dirs.home, "opened.txt");
  const script = path.join(app.dirs.home, "record.sh");
  fs.writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`, { mode: 0o755 });
  const apps = path.join(app.dirs.home, ".local/share/applications");
  fs.mkdirSync(apps, { recursive: true });
  fs.writeFileSync(
    path.join(apps, "qp-record.desktop"),
    `[Desktop Entry]\nType=Application\nName=Record\nExec=${script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`,
  );
  const config = path.join(app.dirs.home, ".config");
  fs.mkdirSync(config, { recursive: true });
  fs.writeFileSync(
    path.join(config, "mimeapps.list"),
    "[Default Applications]\nx-scheme-handler/http=qp-record.desktop\nx-scheme-handler/https=qp-record.desktop\n",
  );
  app.opened = () => (fs.existsSync(record) ? fs.readFileSync(record, "utf8").trim().split("\n") : []);
}

function shown() {
  const root = document.querySelector('[data-testid="preview"] .font-body');
  if (!root) return null;
  return {
    katex: root.querySelectorAll(".katex").length,
    alerts: [...root.querySelectorAll(".markdown-alert")].map((a) => a.querySelector(".markdown-alert-title").textContent),
    quotes: [...root.querySelectorAll("blockquote")].map((q) => q.textContent.trim()),
    marks: root.querySelectorAll("mark").length,
    literalMark: root.textContent.includes("<mark>this</mark>"),
    scripts: root.querySelectorAll("script").length,
    // An address the filter dropped is empty or gone.
    hrefs: [...root.querySelectorAll("a")].map((a) => a.getAttribute("href") ?? ""),
    ran: window.__ran ?? null,
  };
}

test(
  "the preview renders math, alerts and raw HTML only when allowed, and runs nothing from the note",
  withApp(
    async (app) => {
      await ready(app);
      const note = await createNote(app, "Preview", NOTE);
      await openNote(app, note.id);
      const off = await waitFor(async () => {
        const s = await app.exec(shown);
        return s && s.katex > 0 && s;
      }, "the preview");
      assert.deepEqual(off, {
        katex: 1,
        alerts: ["警告"],
        quotes: ["[!warning]\nOnly a quote."],
        marks: 0,
        literalMark: true,
        scripts: 0,
        hrefs: ["", "https://example.com/page"],
        ran: null,
      });

      // The alert's label follows the language.
      await app.execAsync(() => window.__QUIREPAD__.emit("config-changed", { locale: "en-US" }));
      await waitFor(async () => (await app.exec(shown)).alerts[0] === "Warning", "the English label");

      // Neither link navigates; the web one goes to the system's browser.
      const before = await app.exec(() => location.href);
      await app.exec(() => {
        for (const a of document.querySelectorAll('[data-testid="preview"] a')) a.click();
      });
      await waitFor(() => app.opened().includes("https://example.com/page"), "the browser to be asked");
      await sleep(200);
      assert.equal(await app.exec(() => location.href), before);
      assert.equal((await app.exec(shown)).ran, null);

      // The copy button puts exactly the code on the clipboard.
      await app.exec(() => document.querySelector('[data-testid="preview"] .markdown-copy-button').click());
      await waitFor(
        () => app.exec(() => document.querySelector('[data-testid="preview"] .markdown-copy-button').textContent === "Copied"),
        "the copied label",
      );
      const clip = await app.invoke("plugin:clipboard-manager|read_text");
      // The code element's text, as the Markdown pipeline gives it (it ends with the line break).
      assert.equal(clip.value, "const a = 1;\nconsole.log(a);\n");

      await reloadWithConfig(app, { renderHtmlMarkdown: true });
      await openNote(app, note.id);
      const on = await waitFor(async () => {
        const s = await app.exec(shown);
        return s && s.katex > 0 && s;
      }, "the preview with raw HTML");
      assert.deepEqual(on, {
        katex: 1,
        alerts: ["警告"],
        quotes: ["[!warning]\nOnly a quote."],
        marks: 1,
        literalMark: false,
        scripts: 0,
        hrefs: ["", "https://example.com/page"],
        ran: null,
      });
      await sleep(300);
      assert.equal(await app.exec(() => window.__ran ?? null), null);
    },
    { before: recordingBrowser },
  ),
);
