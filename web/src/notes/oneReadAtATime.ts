/**
 * Wraps a read so that no two run at once. A call while one runs cannot
 * be answered by it (what it asks about may have changed after that read
 * was sent), so it waits for one more read after it; every call made
 * meanwhile shares that one. At 10 000 notes each read is a long list to
 * take in, and announcements come in bursts.
 */
export function oneReadAtATime(read: () => Promise<void>): () => Promise<void> {
  let running: Promise<void> | null = null;
  let next: Promise<void> | null = null;
  const start = (): Promise<void> => {
    const run = read();
    running = run;
    const done = () => {
      if (running === run) running = null;
    };
    run.then(done, done);
    return run;
  };
  return () => {
    // The read queued behind the running one has not been sent yet, so it
    // covers this call too, even in the moment after the running one ended.
    if (next) return next;
    if (!running) return start();
    const queued = running
      .catch(() => {})
      .then(() => {
        next = null;
        return start();
      });
    next = queued;
    return queued;
  };
}
