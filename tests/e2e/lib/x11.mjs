// Our windows as the X server and the window manager see them, through
// xdotool, xprop and xwininfo (packages xdotool and x11-utils).
import { execFileSync, spawn } from "node:child_process";

// A window that goes away while a tool walks the window tree makes the
// tool fail with BadWindow; walked again, the tree no longer holds it.
export const vanishedWindow = (stderr) => /BadWindow|BadDrawable/.test(String(stderr ?? ""));

function run(program, args, env) {
  for (let attempt = 0; ; attempt++) {
    try {
      return execFileSync(program, args, { env, encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
    } catch (e) {
      if (attempt < 5 && vanishedWindow(e.stderr)) continue;
      return "";
    }
  }
}

// The X windows with this role (our windows carry their label as the
// role). A window that was never shown may have none yet.
export function windowsWithRole(env, label, { onlyVisible = false } = {}) {
  const search = ["search", ...(onlyVisible ? ["--onlyvisible"] : []), "--name", "."];
  const ids = run("xdotool", search, env).split("\n").filter(Boolean);
  return ids.filter((id) => {
    const role = run("xprop", ["-id", id, "WM_WINDOW_ROLE"], env);
    return role.includes(`"${label}"`);
  });
}

// The properties the tests look at: the title, the window manager's state
// atoms (above, skip taskbar), whether the window manager draws a frame,
// and whether the window is mapped and viewable.
export function windowProperties(env, id) {
  if (!/^\d+$/.test(String(id))) throw new Error(`not an X window id: ${id}`);
  const props = run("xprop", ["-id", id, "_NET_WM_NAME", "_NET_WM_STATE", "_MOTIF_WM_HINTS"], env);
  const name = /_NET_WM_NAME\(UTF8_STRING\) = "(.*)"/.exec(props)?.[1] ?? null;
  const state = /_NET_WM_STATE\(ATOM\) = (.*)/.exec(props)?.[1]?.split(", ") ?? [];
  // Motif hints: flags, functions, decorations, …; decorations 0 with the
  // decorations flag (2) set means no frame.
  const motif = /_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = (.*)/.exec(props)?.[1]?.split(", ").map(Number) ?? [];
  const undecorated = motif.length >= 3 && (motif[0] & 2) !== 0 && motif[2] === 0;
  return { name, state, undecorated, viewable: isViewable(env, id) };
}

export function isViewable(env, id) {
  if (!/^\d+$/.test(String(id))) throw new Error(`not an X window id: ${id}`);
  return /Map State: IsViewable/.test(run("xwininfo", ["-id", id], env));
}

export function roleOf(env, id) {
  if (!/^\d+$/.test(String(id))) throw new Error(`not an X window id: ${id}`);
  return /WM_WINDOW_ROLE\(STRING\) = "(.*)"/.exec(run("xprop", ["-id", id, "WM_WINDOW_ROLE"], env))?.[1] ?? null;
}

// Follows the window manager's list of managed windows: `added(since)`
// gives the windows that joined it after `since` (a Date.now() time) with
// the time they joined. A window joins when the manager takes it over as
// it is mapped. Await `ready` before mapping the window to be timed.
export function watchClientList(env) {
  const seen = new Map();  // id -> first time listed
  let first = true;
  const spy = spyOnRoot(env, "_NET_CLIENT_LIST", (line, now) => {
    for (const hex of line.match(/0x[0-9a-f]+/gi) ?? []) {
      const id = String(parseInt(hex, 16));
      if (!seen.has(id)) seen.set(id, first ? 0 : now);
    }
    first = false;
  });
  return {
    ...spy,
    added: (since) => [...seen].filter(([, t]) => t >= since).map(([id, time]) => ({ id, time })),
    forget: (id) => seen.delete(String(id)),
  };
}

// Follows the window manager's active window: `seen()` gives every window
// it has named active since the watch began (the one active then first),
// as X window ids ("0" for none), in order. Await `ready` before what is to
// be watched.
export function watchActiveWindow(env) {
  const seen = [];
  const spy = spyOnRoot(env, "_NET_ACTIVE_WINDOW", (line) => {
    const hex = /window id # (0x[0-9a-f]+)/i.exec(line)?.[1];
    const id = hex === undefined ? null : String(parseInt(hex, 16));
    if (seen.at(-1) !== id) seen.push(id);
  });
  return { ...spy, seen: () => [...seen] };
}

// Hands each value of a root window property that xprop prints, as it
// stands and at each change, to `take(line, time)`. Until xprop has printed
// the value as it stands, a change made now would count as what was there.
function spyOnRoot(env, property, take) {
  const child = spawn("xprop", ["-root", "-spy", property], { env, stdio: ["ignore", "pipe", "ignore"] });
  let buffer = "";
  let listed;
  const ready = new Promise((resolve) => (listed = resolve));
  child.on("exit", () => listed());
  child.stdout.on("data", (chunk) => {
    const now = Date.now();
    buffer += chunk;
    const lines = buffer.split("\n");
    buffer = lines.pop();
    for (const line of lines) {
      take(line, now);
      listed();
    }
  });
  return { ready, stop: () => child.kill() };
}

// Where a window is on the screen: its inside, in root-window pixels.
export function geometry(env, id) {
  if (!/^\d+$/.test(String(id))) throw new Error(`not an X window id: ${id}`);
  const info = run("xwininfo", ["-id", id], env);
  const field = (name) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(info)?.[1]);
  return { x: field("Absolute upper-left X"), y: field("Absolute upper-left Y"), width: field("Width"), height: field("Height") };
}

// The mapped windows that the window manager keeps over `parent` (their
// WM_TRANSIENT_FOR names it), with their titles.
export function transientsOf(env, parent) {
  const ids = run("xdotool", ["search", "--onlyvisible", "--name", "."], env).split("\n").filter(Boolean);
  const out = [];
  for (const id of ids) {
    const props = run("xprop", ["-id", id, "WM_TRANSIENT_FOR", "_NET_WM_NAME", "WM_WINDOW_ROLE"], env);
    const over = /WM_TRANSIENT_FOR\(WINDOW\): window id # (0x[0-9a-f]+)/i.exec(props)?.[1];
    if (over === undefined || parseInt(over, 16) !== Number(parent)) continue;
    out.push({
      id,
      name: /_NET_WM_NAME\(UTF8_STRING\) = "(.*)"/.exec(props)?.[1] ?? null,
      role: /WM_WINDOW_ROLE\(STRING\) = "(.*)"/.exec(props)?.[1] ?? null,
    });
  }
  return out;
}
