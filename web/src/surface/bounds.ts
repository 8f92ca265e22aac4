// The surface window's bounds in physical pixels, read and set through the
// window operations, and the short animation between two of them.
import { innerSize, outerPosition, setPosition, setSize } from "../bridge";

export interface Bounds {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface BoundsOps {
  read(): Promise<Bounds>;
  write(b: Bounds): Promise<void>;
  /** The next animation frame's time, or null where the page has no frames. */
  frame: ((callback: (time: number) => void) => void) | null;
  now(): number;
}

export const BOUNDS_ANIMATION_MS = 180;

export async function readWindowBounds(): Promise<Bounds> {
  const [position, size] = await Promise.all([outerPosition(), innerSize()]);
  return { x: position.x, y: position.y, width: size.width, height: size.height };
}

export async function writeWindowBounds(b: Bounds): Promise<void> {
  await Promise.all([setPosition({ x: b.x, y: b.y }), setSize({ width: b.width, height: b.height })]);
}

export const windowBoundsOps: BoundsOps = {
  read: readWindowBounds,
  write: writeWindowBounds,
  frame: typeof requestAnimationFrame === "function" ? (cb) => requestAnimationFrame(cb) : null,
  now: () => performance.now(),
};

const easeOutCubic = (u: number) => 1 - (1 - u) ** 3;

/** The bounds at progress u (0..1) of the way from `from` to `to`, in whole pixels. */
export function boundsAt(from: Bounds, to: Bounds, u: number): Bounds {
  const d = easeOutCubic(Math.min(1, Math.max(0, u)));
  const at = (a: number, b: number) => Math.round(a + (b - a) * d);
  return {
    x: at(from.x, to.x),
    y: at(from.y, to.y),
    width: at(from.width, to.width),
    height: at(from.height, to.height),
  };
}

/**
 * Moves the window to `target` over the duration. Each frame sets position
 * and size together and waits for both before asking for the next, so a slow
 * window system never gets a queue of stale steps. A failed step ends it.
 */
export async function animateBounds(target: Bounds, ops: BoundsOps, duration = BOUNDS_ANIMATION_MS): Promise<void> {
  const start = await ops.read();
  const frame = ops.frame;
  if (!frame) {
    await ops.write(target);
    return;
  }
  const begun = ops.now();
  for (;;) {
    await new Promise<number>((resolve) => frame(resolve));
    const u = Math.min(1, (ops.now() - begun) / duration);
    await ops.write(boundsAt(start, target, u));
    if (u >= 1) return;
  }
}
