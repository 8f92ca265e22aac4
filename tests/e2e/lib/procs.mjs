// The processes a test or benchmark started, read from /proc: the app it
// drives and the engine's web processes under it.
import fs from "node:fs";

/** Every process below `pid`, parents before their children. */
export function descendants(pid) {
  const out = [];
  const walk = (p) => {
    let tasks = [];
    try {
      tasks = fs.readdirSync(`/proc/${p}/task`);
    } catch {
      return;  // ended meanwhile
    }
    for (const task of tasks) {
      let children = "";
      try {
        children = fs.readFileSync(`/proc/${p}/task/${task}/children`, "utf8");
      } catch {}
      for (const c of children.split(" ").filter(Boolean)) {
        out.push(Number(c));
        walk(c);
      }
    }
  };
  walk(pid);
  return out;
}

/** The kernel's name of a process (15 bytes at most), "" once it is gone. */
export function commOf(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    return "";
  }
}

/** The application processes below `root`. */
export const appProcesses = (root = process.pid) => descendants(root).filter((p) => commOf(p) === "tamsel-quirepad");

/** The application process that a test's driver started. */
export function appPid(app) {
  const pid = app.children.flatMap((c) => [c.pid, ...descendants(c.pid)]).find((p) => commOf(p) === "tamsel-quirepad");
  if (!pid) throw new Error("the application process was not found");
  return pid;
}

// When a process started, in clock ticks since the boot (100 a second).
const startedAt = (pid) => Number(fs.readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ")[19]);

/** How long a process has been running, in ms; 0 once it is gone. */
export function ageMs(pid) {
  try {
    const uptime = Number(fs.readFileSync("/proc/uptime", "utf8").split(" ")[0]);
    return Math.max(0, (uptime - startedAt(pid) / 100) * 1000);
  } catch {
    return 0;
  }
}

/** The engine's web processes below `root`. */
export const webProcesses = (root = process.pid) =>
  descendants(root).filter((p) => commOf(p).startsWith("WebKitWebProces"));

/**
 * The app's two web processes below `root`, the main window's first: it is
 * started with the main window, the quick notes' and tiles' one only after
 * the main window's first paint.
 */
export function webProcessesByStart(root) {
  const web = webProcesses(root).sort((a, b) => startedAt(a) - startedAt(b));
  if (web.length !== 2) throw new Error(`two web processes expected, ${web.length} found`);
  return { main: web[0], pads: web[1] };
}

/** Resident and proportional set sizes of the web processes below `root`, in MiB. */
export function webProcessMemory(root = process.pid) {
  let rss = 0;
  let pss = 0;
  for (const pid of webProcesses(root)) {
    try {
      const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
      rss += Number(/^Rss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
      pss += Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
    } catch {}
  }
  return { rss: Math.round(rss / 1024), pss: Math.round(pss / 1024) };
}

function rollupKiB(pid, fields) {
  try {
    const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
    const kb = (field) => Number(new RegExp(`^${field}:\\s+(\\d+)`, "m").exec(rollup)?.[1] ?? 0);
    return fields.reduce((sum, f) => sum + kb(f), 0);
  } catch {
    return null;
  }
}

/** Memory that only `pid` holds (its private clean and dirty pages), in MiB; null once it is gone. */
export function unsharedMiB(pid) {
  const kib = rollupKiB(pid, ["Private_Clean", "Private_Dirty"]);
  return kib === null ? null : kib / 1024;
}

/**
 * The part of it not backed by a file: heaps, stacks and the like, without
 * the pages of the program and its libraries that the kernel may drop and
 * read again (in MiB; null once it is gone).
 */
export function anonymousMiB(pid) {
  const kib = rollupKiB(pid, ["Anonymous"]);
  return kib === null ? null : kib / 1024;
}
