// The harness under a driver session that ends before the test does: the
// engine sometimes ends it with the application running on, and the test
// must go on in that application; an application that has ended must still
// fail the test. The driver's own connection to the application is cut
// from outside (`ss -K`), which the driver answers as it answers the
// engine ending the session.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import { test } from "node:test";
import { withApp } from "./lib/harness.mjs";
import { createNote, ready, sleep } from "./lib/mainwin.mjs";
import { appPid } from "./lib/procs.mjs";
import { quickNote } from "./lib/surface.mjs";

// Cuts the driver's connections to the application's inspector server (the
// engine's web processes hold their own, which stay); false where the
// kernel cannot do that.
function cutDriverConnection(app, driver = app.driver.pid) {
  const env = fs.readFileSync(`/proc/${appPid(app)}/environ`, "utf8").split("\0");
  const server = env.find((v) => v.startsWith("WEBKIT_INSPECTOR_SERVER=")).split(":").at(-1);
  const ss = (option, filter) => execFileSync("ss", ["-t", "-n", option, "state", "established", filter], { encoding: "utf8" });
  const ports = ss("-p", `( dport = :${server} )`)
    .split("\n")
    .filter((line) => line.includes(`pid=${driver},`))
    .map((line) => line.trim().split(/\s+/)[2].split(":").at(-1));
  let cut = 0;
  for (const port of ports) {
    try {
      cut += ss("-K", `( sport = :${port} )`).trim().split("\n").length - 1;
    } catch {}
  }
  return cut > 0;
}

test(
  "a session lost while the application runs is taken over: the test goes on in the same application, its notes and windows",
  withApp(async (app, t) => {
    await ready(app);
    const note = await createNote(app, "kept", "text");
    const pid = appPid(app);
    if (!cutDriverConnection(app)) return t.skip("this kernel cannot cut a connection (ss -K)");

    const listed = await app.invoke("notes_list");
    assert.ok(listed.ok, JSON.stringify(listed.error));
    assert.deepEqual(listed.value.map((n) => n.id), [note.id]);
    assert.equal(appPid(app), pid, "the same application");
    assert.equal(app.attached.length, 1);
    // Windows are found in the new session, a quick note with the keyboard too.
    await quickNote(app);
    await app.mainWindow();
  }),
);

test(
  "an application that ends under the session fails the test with its end, not a session taken over",
  withApp(async (app) => {
    await ready(app);
    process.kill(appPid(app), "SIGKILL");
    // The command in flight as the driver learns of it fails on its own;
    // the next one finds the session gone and must not take over.
    let last;
    for (let i = 0; i < 5 && !/the application ended/.test(last?.message); i++) {
      last = await app.invoke("notes_list").then(
        () => new Error("answered"),
        (e) => e,
      );
    }
    assert.match(last.message, /the application ended/);
    assert.equal(app.attached.length, 0);
  }),
);

// Lost as the application starts, the session leaves the test nothing to go
// on in: the quick notes' web process started then may never show a page.
test("a session lost as the application starts begins the test anew, in directories its `before` prepares again", async (t) => {
  const starts = [];
  let cut = null;
  await withApp(
    async (app) => {
      assert.equal(starts.length, 2, "a second start");
      assert.equal(app.dirs.root, starts[1]);
      assert.ok(!fs.existsSync(starts[0]), "the first start's directories are gone");
      assert.ok(fs.existsSync(`${app.dirs.data}/prepared`), "prepared again");
      assert.equal(app.attached.length, 0, "a session of its own, not one taken over");
      await ready(app);
    },
    {
      before: (app) => {
        starts.push(app.dirs.root);
        fs.writeFileSync(`${app.dirs.data}/prepared`, "");
        if (starts.length > 1) return;
        // Once the page has its bridge, before the test would begin.
        cut = (async () => {
          while (!app.current) await sleep(20);
          return cutDriverConnection(app);
        })();
      },
    },
  )(t).catch(async (e) => {
    if ((await cut) === false) return t.skip("this kernel cannot cut a connection (ss -K)");
    throw e;
  });
});
