// The benchmarks' side of xframes.py: one client per run, which watches a
// window's drawing and sends XTest keys and clicks at set times; and the
// page boxes its damaged rectangles are matched against.
import { spawn } from "node:child_process";
import path from "node:path";
import readline from "node:readline";

export function frameClient(env) {
  const child = spawn("python3", [path.join(import.meta.dirname, "xframes.py")], { env, stdio: ["pipe", "pipe", "inherit"] });
  const lines = readline.createInterface({ input: child.stdout });
  const waiting = [];
  lines.on("line", (l) => waiting.shift()?.(JSON.parse(l)));
  const ask = (cmd) =>
    new Promise((resolve) => {
      waiting.push(resolve);
      child.stdin.write(JSON.stringify(cmd) + "\n");
    });
  return { ask, stop: () => child.kill() };
}

/** Whether a damaged rectangle [ms, x, y, w, h] touches `r` (window pixels). */
export const inside = (f, r) => f[1] < r.x + r.width && f[1] + f[3] > r.x && f[2] < r.y + r.height && f[2] + f[4] > r.y;

/** An element's box in the window's pixels. */
export async function boxOf(app, css) {
  return app.exec((s) => {
    const b = document.querySelector(s).getBoundingClientRect();
    const k = window.devicePixelRatio;
    return { x: b.x * k, y: b.y * k, width: b.width * k, height: b.height * k };
  }, css);
}
