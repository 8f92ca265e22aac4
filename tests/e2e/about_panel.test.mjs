import assert from "node:assert/strict";
import { test } from "node:test";
import { withApp } from "./lib/harness.mjs";
import { click, ready, sel, text, waitFor } from "./lib/mainwin.mjs";

const panelText = (app) => app.exec(() => document.querySelector('[data-testid="about-panel"]')?.innerText ?? "");

test(
  "关于 opens the About panel with the product, its version, the update check, links and a tip",
  withApp(async (app) => {
    await ready(app);
    await click(app, sel("about"));
    await waitFor(async () => (await text(app, "about-version")) === "版本：v1.0.4", "the version line");
    assert.equal(await text(app, "about-name"), "青简");
    const shown = await panelText(app);
    for (const part of ["关于", "GitHub", "反馈问题", "许可证", "贡献者", "您知道吗："]) {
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
