/**
 * A monotone piecewise-linear map between the scroll positions of two sides:
 * `source` strictly increasing, `target` never decreasing, equal lengths.
 */
export interface ScrollMap {
  source: number[];
  target: number[];
}

const clamp = (value: number, low: number, high: number) => Math.min(Math.max(value, low), high);

/**
 * Builds the map from block offsets measured on side A to those on side B.
 * maxA and maxB are the largest scroll positions of the two sides.
 */
export function buildScrollMap(
  offsetsA: readonly number[],
  offsetsB: readonly number[],
  maxA: number,
  maxB: number,
): ScrollMap {
  const source = [0];
  const target = [0];
  const count = Math.min(offsetsA.length, offsetsB.length);
  for (let i = 0; i < count; i += 1) {
    const rawA = offsetsA[i];
    const rawB = offsetsB[i];
    if (!Number.isFinite(rawA) || !Number.isFinite(rawB)) continue;
    const a = clamp(rawA, 0, maxA);
    if (a <= 0 || a >= maxA) continue;
    const last = source.length - 1;
    const b = Math.max(target[last], clamp(rawB, 0, maxB));
    if (a <= source[last]) {
      // Blocks measured out of order (two on one wrapped line) may only
      // push the target further; the map never goes backwards.
      if (a === source[last]) target[last] = b;
      continue;
    }
    source.push(a);
    target.push(b);
  }
  if (maxA > 0) {
    source.push(maxA);
    target.push(maxB);
  }
  return { source, target };
}

/** The other side's scroll position for position x of this side. */
export function mapScroll(map: ScrollMap, x: number): number {
  const { source, target } = map;
  const n = source.length;
  if (n < 2) return 0;
  const lastSource = source[n - 1];
  if (!(x > 0)) return 0;
  if (x >= lastSource) return target[n - 1];
  let low = 0;
  let high = n - 1;
  while (high - low > 1) {
    const mid = (low + high) >> 1;
    if (source[mid] <= x) low = mid;
    else high = mid;
  }
  const x0 = source[low];
  const x1 = source[high];
  if (x1 === x0) return target[high];
  return target[low] + ((target[high] - target[low]) * (x - x0)) / (x1 - x0);
}
