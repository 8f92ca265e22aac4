/**
 * Resolves in a later task of the page, so that whatever waits on it lets
 * the page draw and answer input first. A message turn is not clamped like
 * nested timers are.
 */
export function nextTask(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

// A window that is not shown draws no frames; its work waits no longer than this.
const UNDRAWN_MS = 100;

/**
 * Resolves in a task after the page's next frame, so that work started
 * there does not hold back what the frame shows.
 */
export function afterFrame(): Promise<void> {
  return new Promise((resolve) => {
    let done = false;
    const go = () => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      void nextTask().then(resolve);
    };
    const timer = setTimeout(go, UNDRAWN_MS);
    requestAnimationFrame(go);
  });
}
