// A HiDPI screen smaller than the windows want: GDK_SCALE=2 on 1920 x 1200
// leaves 960 x 600 logical pixels, less than the main window's minimum
// height. The windows, as the X server places them, stay on the screen.
import assert from "node:assert/strict";
import { test } from "node:test";
import { withApp } from "./lib/harness.mjs";
import { onScreen, ready, reloadWithConfig, waitFor } from "./lib/mainwin.mjs";
import { geometry } from "./lib/x11.mjs";

const SCREEN = { width: 1920, height: 1200 };

function assertOnScreen(box, what) {
  assert.ok(box.x >= 0 && box.y >= 0, `${what} starts on the screen: ${JSON.stringify(box)}`);
  assert.ok(box.x + box.width <= SCREEN.width && box.y + box.height <= SCREEN.height,
    `${what} ends on the screen: ${JSON.stringify(box)}`);
}

// Where an element of the current page is on the screen, in root pixels.
async function elementBox(app, xid, css) {
  const at = geometry(app.environment(), xid);
  const r = await app.exec((s) => {
    const b = document.querySelector(s).getBoundingClientRect();
    return { x: b.x, y: b.y, width: b.width, height: b.height, scale: window.devicePixelRatio };
  }, css);
  return { x: at.x + r.x * r.scale, y: at.y + r.y * r.scale, width: r.width * r.scale, height: r.height * r.scale };
}

test(
  "at scale 2 on a 1920 x 1200 screen the main window, its status bar and a remembered large notepad are on the screen",
  withApp(
    async (app) => {
      await ready(app);
      const env = app.environment();
      const main = await onScreen(env, "main");
      assert.equal(await app.exec(() => window.devicePixelRatio), 2);
      assertOnScreen(geometry(env, main), "the main window");
      const status = await elementBox(app, main, '[data-testid="byte-size"]');
      assert.ok(status.height > 0);
      assertOnScreen(status, "the status bar");

      // A size remembered on a larger screen.
      await reloadWithConfig(app, { rememberSurfaceSize: true, surfaceWidth: 1400, surfaceHeight: 900 });
      const label = (await app.invoke("open_notepad_window", { noteId: null, bounds: null })).value;
      const pad = await onScreen(env, label);
      await waitFor(() => geometry(env, pad).width > 0, "the notepad's size");
      assertOnScreen(geometry(env, pad), "the notepad");
    },
    { screen: `${SCREEN.width}x${SCREEN.height}`, env: { GDK_SCALE: "2" } },
  ),
);
