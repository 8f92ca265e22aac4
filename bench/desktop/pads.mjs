// A quick note as a user makes one: Ctrl+Space, a few keys (none for an
// empty text), Alt+F4, each waited for through the keyboard's owner
// (app.mainX is the main window).
import { xdotool } from "../../tests/e2e/lib/desktop.mjs";
import { sleep, waitFor } from "../../tests/e2e/lib/mainwin.mjs";

export async function quickNoteTypedAndClosed(app, text) {
  await xdotool(app, "key", "ctrl+space");
  await waitFor(async () => {
    const active = await xdotool(app, "getactivewindow");
    return active && active !== app.mainX;
  }, "the quick note to have the keyboard", 10000);
  if (text) await xdotool(app, "type", "--delay", "15", text);
  await sleep(300);
  await xdotool(app, "key", "alt+F4");
  await waitFor(async () => (await xdotool(app, "getactivewindow")) === app.mainX, "the main window to have the keyboard again", 15000);
}

// Whether the log holds the answer of every web process to a quiet-time
// collection: the main window's and the one the quick notes share each
// answer on their own (a build that names neither answers once).
export function collectedInEveryProcess(log) {
  const through = [...log.matchAll(/web process: collected after [^\n]*?asked through window (\S+)/g)].map((m) => m[1]);
  if (!through.length) return /web process: collected after \d+ closed windows/.test(log);
  return through.includes("main") && through.some((l) => l !== "main");
}
