// A stand-in for the native side, for the page's own tests: commands answer
// from a table of handlers, and events can be sent to the page's listeners.
import type { InvokeOptions } from "../bridge";

type Handler = (args: unknown, options?: InvokeOptions) => unknown;

export interface FakeBridge {
  calls: { cmd: string; args: unknown }[];
  emitted: { event: string; payload: unknown }[];
  /** Sends an event to every listener of this page, as the native side would. */
  fire(event: string, payload?: unknown): void;
  listenerCount(event: string): number;
  remove(): void;
}

export function installFakeBridge(handlers: Record<string, Handler> = {}, label = "main"): FakeBridge {
  const listeners = new Map<string, Set<(e: { event: string; payload: unknown }) => void>>();
  const fake: FakeBridge = {
    calls: [],
    emitted: [],
    fire(event, payload) {
      for (const l of [...(listeners.get(event) ?? [])]) l({ event, payload });
    },
    listenerCount: (event) => listeners.get(event)?.size ?? 0,
    remove() {
      delete window.__QUIREPAD__;
    },
  };
  window.__QUIREPAD__ = {
    label,
    invoke(cmd, args, options) {
      fake.calls.push({ cmd, args });
      const h = handlers[cmd];
      if (!h) return Promise.reject(`unknown command ${cmd}`);
      try {
        return Promise.resolve(h(args, options));
      } catch (e) {
        return Promise.reject(e);
      }
    },
    listen(event, handler) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(handler);
      return Promise.resolve(() => set!.delete(handler));
    },
    emit(event, payload) {
      fake.emitted.push({ event, payload });
      fake.fire(event, payload);
      return Promise.resolve();
    },
    emitTo(_label, event, payload) {
      fake.emitted.push({ event, payload });
      return Promise.resolve();
    },
    convertFileSrc: (path) => `asset://localhost/${encodeURIComponent(path)}`,
  };
  return fake;
}

/** A controllable "(prefers-color-scheme: dark)" for jsdom, which has no matchMedia. */
export function installFakeColorScheme(dark: boolean) {
  const listeners = new Set<() => void>();
  const query = {
    get matches() {
      return state.dark;
    },
    media: "(prefers-color-scheme: dark)",
    addEventListener: (_: string, l: () => void) => listeners.add(l),
    removeEventListener: (_: string, l: () => void) => listeners.delete(l),
  };
  const state = {
    dark,
    set(next: boolean) {
      state.dark = next;
      for (const l of [...listeners]) l();
    },
    listenerCount: () => listeners.size,
  };
  window.matchMedia = (() => query) as unknown as typeof window.matchMedia;
  return state;
}

/**
 * The native questions of `ask`, as a user answers them: each is recorded
 * with the answer it names as the one that loses nothing, and answered with
 * the next of `answers` (true for OK), or left open for `answerNext` when
 * none is left. The page runs on meanwhile, as it does with the real box.
 */
export function fakeQuestions(handlers: Record<string, Handler>, answers: boolean[] = []) {
  const open: ((ok: boolean) => void)[] = [];
  const questions = {
    asked: [] as string[],
    keeps: [] as unknown[],
    get open() {
      return open.length;
    },
    /** Answers the oldest open question. */
    answerNext(ok: boolean) {
      open.shift()?.(ok);
    },
  };
  handlers["plugin:dialog|message"] = (args) => {
    const { message, keep } = args as { message: string; keep?: unknown };
    questions.asked.push(message);
    questions.keeps.push(keep);
    if (answers.length > 0) return answers.shift() ? "Ok" : "Cancel";
    return new Promise((resolve) => open.push((ok) => resolve(ok ? "Ok" : "Cancel")));
  };
  return questions;
}
