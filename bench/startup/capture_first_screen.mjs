// Writes a static copy of the main window's first screen: the page as it
// stands once the note list is shown (its rendered HTML with every style
// rule inlined, no script), and where the first note row sits, so the
// start-up benchmark can measure a bare window painting the same pixels.
//
// Usage: node capture_first_screen.mjs OUT_DIR   (on an X display with a session bus)
import fs from "node:fs";
import path from "node:path";
import { withApp } from "../../tests/e2e/lib/harness.mjs";
import { ready, sleep, waitFor } from "../../tests/e2e/lib/mainwin.mjs";
import { SEED_NOTES } from "./seed.mjs";

const out = process.argv[2];
if (!out) {
  console.error("usage: capture_first_screen.mjs OUT_DIR");
  process.exit(2);
}
fs.mkdirSync(out, { recursive: true });

function snapshot() {
  const css = [...document.styleSheets]
    .map((sheet) => {
      try {
        return [...sheet.cssRules].map((r) => r.cssText).join("\n");
      } catch {
        return "";
      }
    })
    .join("\n");
  const root = document.documentElement.cloneNode(true);
  root.querySelectorAll("script, link").forEach((e) => e.remove());
  const style = document.createElement("style");
  style.textContent = css;
  root.querySelector("head").append(style);
  const row = document.querySelector('[data-testid="note-row"]').getBoundingClientRect();
  return {
    html: "<!doctype html>\n" + root.outerHTML,
    row: { x: Math.round(row.x), y: Math.round(row.y), width: Math.round(row.width), height: Math.round(row.height) },
    timeline: {
      navigation: performance.getEntriesByType("navigation").map((e) => e.toJSON()),
      paint: performance.getEntriesByType("paint").map((e) => e.toJSON()),
      resources: performance.getEntriesByType("resource").map((e) => ({ name: e.name, start: e.startTime, end: e.responseEnd })),
    },
  };
}

await withApp(async (app) => {
  await ready(app);
  for (const note of SEED_NOTES) {
    const r = await app.invoke("notes_create", { request: note });
    if (!r.ok) throw new Error(JSON.stringify(r.error));
  }
  await app.exec(() => location.reload());
  await sleep(300);
  await app.waitForBridge();
  await ready(app);
  await waitFor(() => app.exec(() => document.querySelectorAll('[data-testid="note-row"]').length > 0), "the note list");
  await sleep(1500);  // entry animations end
  const shot = await app.exec(snapshot);
  fs.writeFileSync(path.join(out, "first-screen.html"), shot.html);
  fs.writeFileSync(path.join(out, "first-screen.json"), JSON.stringify({ row: shot.row }, null, 2) + "\n");
  fs.writeFileSync(path.join(out, "timeline.json"), JSON.stringify(shot.timeline, null, 2) + "\n");
  // The same notes for every measured start of the application.
  fs.rmSync(path.join(out, "data"), { recursive: true, force: true });
  fs.cpSync(app.dirs.data, path.join(out, "data"), { recursive: true });
  console.log(`wrote ${path.join(out, "first-screen.html")} (${shot.html.length} bytes), first row at`, shot.row);
})({ name: "capture-first-screen" });
