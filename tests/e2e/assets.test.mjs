import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { withApp } from "./lib/harness.mjs";

// A 1x1 PNG.
const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==",
  "base64",
);

function put(file) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, PNG);
  return file;
}

// Loads each path through convertFileSrc as a picture; true when it shows.
function loads(app, paths) {
  return app.execAsync(
    (list) =>
      Promise.all(
        list.map(
          (p) =>
            new Promise((resolve) => {
              const img = new Image();
              img.onload = () => resolve(img.naturalWidth === 1);
              img.onerror = () => resolve(false);
              img.src = window.__QUIREPAD__.convertFileSrc(p);
            }),
        ),
      ),
    paths,
  );
}

test(
  "pictures under the data directory's images load through the asset protocol; others do not",
  withApp(async (app) => {
    const inImages = put(path.join(app.dirs.data, "images", "note-1", "a.png"));
    const inBackgrounds = put(path.join(app.dirs.data, "backgrounds", "bg-1.png"));
    const inHome = put(path.join(app.dirs.home, "b.png"));
    fs.symlinkSync(inHome, path.join(app.dirs.data, "images", "note-1", "out.png"));
    await app.mainWindow();
    const r = await loads(app, [
      inImages,
      inBackgrounds,
      inHome,
      path.join(app.dirs.data, "images", "note-1", "out.png"),
      path.join(app.dirs.data, "images", "..", "..", "home", "b.png"),
      path.join(app.dirs.data, "images", "note-1", "missing.png"),
    ]);
    assert.deepEqual(r.value, [true, true, false, false, false, false]);

    // Byte ranges are answered as ranges.
    const ranged = await app.execAsync(async (p) => {
      const res = await fetch(window.__QUIREPAD__.convertFileSrc(p), { headers: { Range: "bytes=1-3" } });
      return { status: res.status, range: res.headers.get("content-range"), size: (await res.arrayBuffer()).byteLength };
    }, inImages);
    assert.deepEqual(ranged, { value: { status: 206, range: `bytes 1-3/${PNG.length}`, size: 3 } });
  }),
);

test(
  "the page's files come from the executable, with the entry page as the fallback",
  withApp(async (app) => {
    await app.mainWindow();
    const r = await app.execAsync(async () => {
      const get = async (p) => {
        const res = await fetch(p);
        return [res.status, res.headers.get("content-type"), res.headers.get("content-security-policy"), (await res.text()).slice(0, 15)];
      };
      const script = document.querySelector("script[type=module]").getAttribute("src");
      return { root: await get("/"), nowhere: await get("/notepad"), script: (await get(script)).slice(0, 3) };
    });
    assert.equal(r.value.root[0], 200);
    assert.match(r.value.root[1], /^text\/html/);
    assert.equal(r.value.root[2], null);
    assert.deepEqual(r.value.nowhere, r.value.root);
    assert.equal(r.value.script[0], 200);
    assert.match(r.value.script[1], /^text\/javascript/);
  }),
);
