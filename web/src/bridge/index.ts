// The page's only door to the native side. Everything else imports from
// here; nothing else touches window.__QUIREPAD__.

export type EventCallback<T> = (event: { event: string; payload: T }) => void;
export type UnlistenFn = () => void;

export interface InvokeOptions {
  headers?: Record<string, string>;
}

interface NativeBridge {
  label: string;
  invoke(cmd: string, args?: unknown, options?: InvokeOptions): Promise<unknown>;
  listen(event: string, handler: EventCallback<unknown>): Promise<UnlistenFn>;
  emit(event: string, payload?: unknown): Promise<void>;
  emitTo(label: string, event: string, payload?: unknown): Promise<void>;
  convertFileSrc(path: string): string;
  /** Trusted key presses this document has seen. */
  keysSeen?(): number;
}

declare global {
  interface Window {
    __QUIREPAD__?: NativeBridge;
  }
}

function native(): NativeBridge {
  const bridge = window.__QUIREPAD__;
  if (!bridge) throw new Error("native bridge unavailable");
  return bridge;
}

// Rejects with what the native side sent: an AppError object
// ({code, message, details?}) for application failures, or a string for the
// framework's own errors.
export function invoke<T = unknown>(
  cmd: string,
  args?: Record<string, unknown> | Uint8Array | ArrayBuffer,
  options?: InvokeOptions,
): Promise<T> {
  try {
    return native().invoke(cmd, args, options) as Promise<T>;
  } catch (e) {
    return Promise.reject(e);
  }
}

export function listen<T = unknown>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
  try {
    return native().listen(event, handler as EventCallback<unknown>);
  } catch (e) {
    return Promise.reject(e);
  }
}

export function emit(event: string, payload?: unknown): Promise<void> {
  try {
    return native().emit(event, payload);
  } catch (e) {
    return Promise.reject(e);
  }
}

export function emitTo(label: string, event: string, payload?: unknown): Promise<void> {
  try {
    return native().emitTo(label, event, payload);
  } catch (e) {
    return Promise.reject(e);
  }
}

export function convertFileSrc(path: string): string {
  return native().convertFileSrc(path);
}

/** This window's label; `fallback` when the native side gave none. */
export function currentWindowLabel(fallback = "main"): string {
  return window.__QUIREPAD__?.label || fallback;
}

export * from "./keys";
export * from "./window";
export * from "./plugins";
