import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { withApp } from "./lib/harness.mjs";
import { click, ready, reloadWithConfig, sel, sleep, text, waitFor } from "./lib/mainwin.mjs";

const panelText = (app) => app.exec(() => document.querySelector('[data-testid="about-panel"]')?.innerText ?? "");

test(
  "关于 opens the About panel with the product, its version, the update check, links and a tip",
  withApp(async (app) => {
    await ready(app);
    await click(app, sel("about"));
    await waitFor(async () => (await text(app, "about-version")) === "版本：v1.0.4", "the version line");
    assert.equal(await text(app, "about-name"), "青简");
    const shown = await panelText(app);
    for (const part of ["关于", "更新", "检查更新", "GitHub", "反馈问题", "许可证", "贡献者", "您知道吗："]) {
      assert.ok(shown.includes(part), `${part} in ${JSON.stringify(shown)}`);
    }
    const tip = await text(app, "about-tip-text");
    assert.ok(tip && tip.length > 4, `a tip: ${tip}`);
    // The links and the contributors' pictures are ours: nothing is fetched.
    const pictures = await app.exec(() => [...document.querySelectorAll('[data-testid="about-contributors"] img')].map((i) => i.src));
    assert.ok(pictures.length > 0 && pictures.every((p) => p.startsWith("data:image/svg+xml")), JSON.stringify(pictures));
    assert.equal(await app.exec(() => document.querySelector('[data-testid="about"]').getAttribute("aria-label")), "关于");

    await click(app, sel("about-close"));
    await waitFor(async () => !(await app.exec(() => !!document.querySelector('[data-testid="about-panel"]'))), "the panel to close");
  }),
);

const updateLine = (app) => text(app, "update-line");

// The updater's settings before the start: automatic checks off.
const noAutoCheck = (app) => {
  const dir = path.join(app.dirs.config, "updates");
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, "settings.json"), JSON.stringify({ autoCheck: false }));
};

test(
  "检查更新 on Linux works briefly, then says the platform has no in-app updates and offers nothing to download",
  withApp(async (app) => {
    await ready(app);
    await click(app, sel("about"));
    await waitFor(async () => (await updateLine(app)) === "当前版本：1.2.0", "the current version line");

    // Every text the button shows on the way, as the page draws it.
    await app.exec(() => {
      window.__seen = [];
      const button = document.querySelector('[data-testid="update-check"]');
      new MutationObserver(() => window.__seen.push(button.textContent)).observe(button, { subtree: true, characterData: true, childList: true });
    });
    await click(app, sel("update-check"));
    await waitFor(async () => (await updateLine(app)) === "当前平台不支持应用内更新", "the refusal");
    await waitFor(() => app.exec(() => !document.querySelector('[data-testid="update-check"]').disabled), "the button again");
    assert.ok((await app.exec(() => window.__seen)).includes("处理中"));
    assert.equal(await text(app, "update-check"), "检查更新");
    for (const id of ["update-card", "update-download", "update-install"]) {
      assert.equal(await app.exec((s) => !!document.querySelector(s), sel(id)), false, id);
    }
    assert.equal(await app.exec(() => document.querySelector('[data-testid="about"]').getAttribute("aria-label")), "关于");
  }, { before: noAutoCheck }),
);

test(
  "in English the About panel reads Version: v1.0.4 and Current version: 1.2.0",
  withApp(async (app) => {
    await ready(app);
    await reloadWithConfig(app, { locale: "en-US" });
    await click(app, sel("about"));
    await waitFor(async () => (await updateLine(app)) === "Current version: 1.2.0", "the current version line");
    assert.equal(await text(app, "about-version"), "Version: v1.0.4");
  }, { before: noAutoCheck }),
);

test(
  "with default settings the automatic check's refusal shows in About without a click",
  withApp(async (app) => {
    await ready(app);
    await sleep(4000);
    await click(app, sel("about"));
    await waitFor(async () => (await updateLine(app)) === "当前平台不支持应用内更新", "the refusal");
  }),
);
