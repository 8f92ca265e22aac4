// The page's alert and confirm as the user meets them: native dialogs over
// the window that asked, titled with the product name of the interface
// language, answered with real keys.
import assert from "node:assert/strict";
import { test } from "node:test";
import { keysInto } from "./lib/desktop.mjs";
import { withApp } from "./lib/harness.mjs";
import { onScreen, ready, reloadWithConfig, waitFor } from "./lib/mainwin.mjs";
import { transientsOf } from "./lib/x11.mjs";

// Asks in the page without waiting: while the dialog is open the page
// answers nothing, so the answer is kept for later.
// A kind "keep-ok"/"keep-cancel" is the bridge's own question naming the
// answer that loses nothing; the page runs on while it is open.
function ask(app, kind, message) {
  return app.exec(
    (k, m) => {
      window.__answer = "pending";
      if (k.startsWith("keep-")) {
        window.__QUIREPAD__
          .invoke("plugin:dialog|message", { message: m, keep: k.slice(5) })
          .then((a) => (window.__answer = a === "Ok"));
        return;
      }
      setTimeout(() => (window.__answer = window[k](m)), 0);
    },
    kind,
    message,
  );
}

async function dialogOver(app, parent) {
  return waitFor(() => transientsOf(app.environment(), parent)[0], "a dialog over the window", 15000);
}

test(
  "confirm and alert are native dialogs titled with the product name, answered by keys",
  withApp(async (app) => {
    await ready(app);
    const main = await onScreen(app.environment(), "main");
    const cases = [
      { locale: "zh-CN", kind: "confirm", keys: ["Return"], title: "青简", answer: true },
      { locale: "zh-CN", kind: "confirm", keys: ["Escape"], title: "青简", answer: false },
      { locale: "zh-CN", kind: "confirm", keys: ["alt+c"], title: "青简", answer: false },
      { locale: "zh-CN", kind: "alert", keys: ["Return"], title: "青简", answer: null },
      { locale: "en-US", kind: "confirm", keys: ["Return"], title: "Tamsel Quirepad", answer: true },
      { locale: "zh-HK", kind: "confirm", keys: ["Escape"], title: "青簡", answer: false },
      // A key typed as a question that can lose text appears takes the answer that keeps it.
      { locale: "zh-HK", kind: "keep-cancel", keys: ["Return"], title: "青簡", answer: false },
      { locale: "zh-HK", kind: "keep-cancel", keys: ["space"], title: "青簡", answer: false },
      { locale: "zh-HK", kind: "keep-ok", keys: ["space"], title: "青簡", answer: true },
      { locale: "zh-HK", kind: "keep-ok", keys: ["Escape"], title: "青簡", answer: false },
    ];
    let locale = "zh-CN";
    for (const c of cases) {
      const what = `${c.locale} ${c.kind} ${c.keys}`;
      if (c.locale !== locale) {
        await reloadWithConfig(app, { locale: c.locale });
        locale = c.locale;
      }
      await ask(app, c.kind, `question for ${what}`);
      const dialog = await dialogOver(app, main);
      assert.equal(dialog.name, c.title, what);
      await keysInto(app, dialog.id, "--clearmodifiers", ...c.keys);
      await waitFor(() => transientsOf(app.environment(), main).length === 0, `the dialog to close (${what})`);
      const answer = await waitFor(async () => {
        const a = await app.exec(() => window.__answer);
        return a !== "pending" && { a };
      }, `the page's answer (${what})`);
      assert.equal(answer.a, c.answer, what);
    }
  }),
);
