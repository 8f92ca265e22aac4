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
