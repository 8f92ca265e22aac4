// A close or a save request from the native side can overtake keys the
// user typed just before it: the engine hands a busy page one key at a
// time, so a long note may still have keys waiting in the engine when the
// request arrives. The request says how many key presses the view was
// given; the page saves once it has seen that many.

/** No key for this long: the rest are taken as never coming. */
export const KEY_QUIET_LIMIT_MS = 5000;
/** Whatever happens, the save goes on by then, well within the native side's own wait. */
export const KEY_WAIT_LIMIT_MS = 20000;

function seen(): number | null {
  const count = window.__QUIREPAD__?.keysSeen;
  return typeof count === "function" ? count() : null;
}

/**
 * Resolves once the page has seen `given` key presses (a request's
 * "keysGiven") and their input has been handled, or once the keys stop
 * coming. At once for a request that gives no count.
 */
export function keysArrived(given: unknown): Promise<void> {
  if (typeof given !== "number" || !Number.isFinite(given)) return Promise.resolve();
  const now = seen();
  if (now === null || now >= given) return Promise.resolve();
  return new Promise((resolve) => {
    let quiet: ReturnType<typeof setTimeout>;
    const done = () => {
      clearTimeout(quiet);
      clearTimeout(cap);
      window.removeEventListener("keydown", onKey, true);
      resolve();
    };
    const onKey = () => {
      clearTimeout(quiet);
      // The key's input is handled after its keydown, in the same task.
      if ((seen() ?? given) >= given) setTimeout(done, 0);
      else quiet = setTimeout(done, KEY_QUIET_LIMIT_MS);
    };
    const cap = setTimeout(done, KEY_WAIT_LIMIT_MS);
    quiet = setTimeout(done, KEY_QUIET_LIMIT_MS);
    window.addEventListener("keydown", onKey, true);
  });
}
