// Peers of the desktop shell for end-to-end tests: a StatusNotifierWatcher
// with the tray host's reads and clicks, another X client holding a key or
// the clipboard, a stand-in for a compositor, and XTest key presses. All run
// on the test's own bus and display.
import { execFile, spawn } from "node:child_process";
import path from "node:path";
import { promisify } from "node:util";
import { geometry, vanishedWindow } from "./x11.mjs";

const run = promisify(execFile);
const PYTHON = "/usr/bin/python3";
const TRAY = path.join(import.meta.dirname, "tray_peer.py");
const GRAB = path.join(import.meta.dirname, "grab_key.py");
const CM = path.join(import.meta.dirname, "cm_owner.py");
const STOP = path.join(import.meta.dirname, "stop_on_unmap.py");
const MAP = path.join(import.meta.dirname, "map_watch.py");
const OPEN_WATCH = path.join(import.meta.dirname, "open_watch.py");

// Reads JSON lines from a child; `next(pred)` resolves with the first line
// (seen already or later) that matches.
function jsonLines(child) {
  const lines = [];
  const waiters = [];
  let buf = "";
  child.stdout.on("data", (d) => {
    buf += d;
    for (let nl; (nl = buf.indexOf("\n")) >= 0; ) {
      const line = buf.slice(0, nl).trim();
      buf = buf.slice(nl + 1);
      if (!line) continue;
      const value = line.startsWith("{") ? JSON.parse(line) : line;
      lines.push(value);
      for (const w of [...waiters]) if (w.pred(value)) (waiters.splice(waiters.indexOf(w), 1), w.resolve(value));
    }
  });
  return {
    lines,
    next(pred, what, timeout = 15000) {
      const seen = lines.find(pred);
      if (seen) return Promise.resolve(seen);
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), timeout);
        waiters.push({ pred, resolve: (v) => (clearTimeout(timer), resolve(v)) });
      });
    },
  };
}

// Starts a child of the test; it is ended with the test's other children.
function child(app, program, args, stdin = "ignore") {
  const c = spawn(program, args, { env: app.environment(), stdio: [stdin, "pipe", "pipe"] });
  let err = "";
  c.stderr.on("data", (d) => (err += d));
  c.stderrText = () => err;
  app.children.push(c);
  return c;
}

/** A tray host; `item()` resolves with the first item that registers. */
export async function startWatcher(app) {
  const c = child(app, PYTHON, [TRAY, "watch"]);
  const out = jsonLines(c);
  await out.next((l) => l.ready, `the watcher (${c.stderrText()})`);
  return { item: () => out.next((l) => l.service, "a tray item to register") };
}

export async function trayRead(app, item) {
  const { stdout } = await run(PYTHON, [TRAY, "read", item.service, item.path], { env: app.environment() });
  return JSON.parse(stdout);
}

export async function trayClick(app, item, label) {
  await run(PYTHON, [TRAY, "click", item.service, item.path, label], { env: app.environment() });
}

/** Another X client grabbing a key combination ("ctrl+alt", "k"). */
export async function grabKey(app, modifiers, keysym) {
  const c = child(app, PYTHON, [GRAB, modifiers, keysym]);
  await jsonLines(c).next((l) => l === "grabbed", `the grab (${c.stderrText()})`);
  return c;
}

/**
 * SIGSTOPs `pid` the moment X window `id` is unmapped; `stopped` resolves
 * then. Resolves once it watches the window.
 */
export const stopOnUnmap = (app, id, pid) => watcher(app, [STOP, String(id), String(pid)], "the unmap", "stopped");

/**
 * Resolves `opened` once `file` has been opened `count` times more, by
 * anyone, and then for `quietMs` not again. Resolves once it watches.
 */
export const openWatch = (app, file, count = 1, quietMs = 0) =>
  watcher(app, [OPEN_WATCH, file, String(count), String(quietMs)], `the opening of ${path.basename(file)}`, "opened");

// A peer that watches for something and says `word` once it has seen it.
async function watcher(app, args, what, word) {
  const c = child(app, PYTHON, args);
  const out = jsonLines(c);
  await out.next((l) => l === "watching", `the watch for ${what} (${c.stderrText()})`);
  return { [word]: (timeout) => out.next((l) => l === word, what, timeout) };
}

/**
 * Another X client counting the keyboard map changes the server tells its
 * clients of; `changes()` resolves with how many came before it was called.
 */
export async function watchKeyboardMap(app) {
  const c = child(app, PYTHON, [MAP], "pipe");
  const out = jsonLines(c);
  await out.next((l) => l === "watching", `the map watch (${c.stderrText()})`);
  return {
    async changes() {
      const asked = out.lines.length;
      c.stdin.write("\n");
      await out.next(() => out.lines.length > asked, "the map watch's count");
      return Number(out.lines[asked]);
    },
  };
}

/**
 * Another program owning the clipboard with a file's bytes as `type`, as
 * `xclip -selection clipboard -t <type> -i <file>` does; it keeps serving
 * until another owner takes the clipboard or the test ends. Resolves once it
 * owns the clipboard (it says so) and the clipboard's targets list the type.
 */
export async function offerClipboard(app, file, type) {
  const c = child(app, "xclip", ["-quiet", "-selection", "clipboard", "-t", type, "-i", file]);
  const deadline = Date.now() + 15000;
  for (;;) {
    const targets = await run("xclip", ["-o", "-selection", "clipboard", "-t", "TARGETS"], { env: app.environment() }).then(
      (r) => r.stdout,
      () => "",
    );
    if (c.stderrText().includes("Waiting for selection requests") && targets.split("\n").includes(type)) return c;
    if (Date.now() > deadline) throw new Error(`the clipboard never offered ${type} (${c.stderrText()})`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

/**
 * A clipboard owner of our own (lib/clipboard_owner.cpp): offers `type` with
 * the bytes of `prefix` (a file) padded with zeros to `total`, sent in an
 * INCR transfer that states `stated` bytes, `piece` bytes each `everyMs`.
 * Resolves once it owns the clipboard; `transfer(pred)` waits for a transfer
 * into a property whose name matches; end it with kill().
 */
export async function clipboardOwner(app, { type = "image/png", prefix, total, stated = total, piece = 65536, everyMs = 0 }) {
  const program = process.env.QP_CLIPBOARD_OWNER ?? path.resolve(import.meta.dirname, "../../../build/tests/e2e/qp_clipboard_owner");
  const c = child(app, program, [type, prefix, String(total), String(stated), String(piece), String(everyMs)]);
  const lines = jsonLines(c);
  await lines.next((l) => l === "owned", `the clipboard (${c.stderrText()})`);
  c.transfer = (pred, what) => lines.next((l) => typeof l.transfer === "string" && pred(l.transfer), what);
  return c;
}

/** A client holding the compositing-manager selection, as a compositor starting does; end it to stop. */
export async function compositorStandIn(app) {
  const c = child(app, PYTHON, [CM]);
  await jsonLines(c).next((l) => l === "owned", `the selection (${c.stderrText()})`);
  return c;
}

export async function xdotool(app, ...args) {
  for (let attempt = 0; ; attempt++) {
    try {
      const { stdout } = await run("xdotool", args, { env: app.environment() });
      return stdout.trim();
    } catch (e) {
      if (e.code === 1 && !e.stderr) return "";  // search found nothing
      // Only a search is safe to repeat: keys and clicks may have gone out.
      if (args[0] === "search" && attempt < 5 && vanishedWindow(e.stderr)) continue;
      // Under load the window manager's list of what it supports has been
      // read without activation (not understood yet); activating again does
      // no harm, and in the end the X server is asked for the focus itself.
      if (args[0] === "windowactivate" && /claims not to support/.test(e.stderr)) {
        if (attempt < 3) {
          await new Promise((r) => setTimeout(r, 200));
          continue;
        }
        const supported = await run("xprop", ["-root", "_NET_SUPPORTED"], { env: app.environment() }).then((r) => r.stdout, (f) => String(f.stderr));
        console.error(`windowactivate refused; the root's _NET_SUPPORTED reads: ${supported.slice(0, 300)}`);
        args = ["windowfocus", ...args.slice(1)];
        continue;
      }
      throw e;
    }
  }
}

/**
 * Keys pressed into window `id` through XTest once it is the active window:
 * the window manager hands the keyboard to the active window alone.
 */
export async function keysInto(app, id, ...keys) {
  await xdotool(app, "windowactivate", "--sync", id);
  await xdotool(app, "key", ...keys);
}

/** The window manager's close of window `id`, as a user's Alt+F4 asks for it. */
export const altF4 = (app, id) => keysInto(app, id, "alt+F4");

/**
 * Ids of the windows titled exactly `title` that are mapped on the screen:
 * a standby notepad painting once beside the screen is not one.
 */
export async function visibleWindows(app, title) {
  const out = await xdotool(app, "search", "--onlyvisible", "--name", `^${title}$`);
  const screen = await xdotool(app, "getdisplaygeometry").then((g) => g.split(" ").map(Number));
  return (out ? out.split("\n") : []).filter((id) => {
    const at = geometry(app.environment(), id);
    return at.x + at.width > 0 && at.y + at.height > 0 && at.x < screen[0] && at.y < screen[1];
  });
}


/** Whether one of the application's tooltip windows is on the screen. */
export async function tooltipShown(app) {
  const ids = (await xdotool(app, "search", "--onlyvisible", "--class", "tamsel-quirepad")).split("\n").filter(Boolean);
  for (const id of ids) {
    const { stdout } = await run("xprop", ["-id", id, "_NET_WM_WINDOW_TYPE"], { env: app.environment() }).catch(() => ({ stdout: "" }));
    if (stdout.includes("_NET_WM_WINDOW_TYPE_TOOLTIP")) return true;
  }
  return false;
}

/** The message box of a start that ended in set-up, once it is on the screen. */
export async function startFailureBox(app) {
  for (const end = Date.now() + 20000; Date.now() < end; await new Promise((r) => setTimeout(r, 100))) {
    const [box] = await visibleWindows(app, "青简");
    if (box) return box;
  }
  const shown = (await xdotool(app, "search", "--onlyvisible", "--name", ".")).split("\n").filter(Boolean);
  const names = await Promise.all(shown.map((id) => xdotool(app, "getwindowname", id).catch(() => "?")));
  throw new Error(`no message box of the failed start; on the screen: ${names.map((n, i) => `${shown[i]} "${n}"`).join(", ") || "nothing"}`);
}

/** Answers that box as a user does, with Escape. */
export async function dismissStartFailure(app) {
  await keysInto(app, await startFailureBox(app), "Escape");
}
