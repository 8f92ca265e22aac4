import { useEffect, useRef, useState } from "react";
import { errorText, translate } from "../i18n";
import { CloseIcon, ErrorIcon, InfoIcon, WarningIcon } from "./icons";

export type ToastKind = "error" | "warning" | "info";

export interface Toast {
  id: number;
  message: string;
  kind: ToastKind;
}

const TOAST_LIFETIME_MS = 5000;
const TOAST_EXIT_MS = 200;
const MAX_TOASTS = 5;

type Listener = (toast: Toast) => void;
const listeners = new Set<Listener>();
let nextId = 0;

/** Shows a toast in this window's toast host; failures use the default kind. */
export function showToast(message: string, kind: ToastKind = "error"): void {
  const toast: Toast = { id: nextId++, message, kind };
  for (const l of listeners) l(toast);
}

/** The usual failure toast: the text of a failed command's error, in the language in force. */
export function showErrorToast(error: unknown): void {
  showToast(errorText(error, translate), "error");
}

interface Shown extends Toast {
  leaving: boolean;
}

const iconOf = { error: ErrorIcon, warning: WarningIcon, info: InfoIcon } as const;
const iconColour: Record<ToastKind, string> = {
  error: "text-red-400",
  warning: "text-amber-400",
  info: "text-ink-faint",
};

/** Mounted once per window, after the view. */
export function ToastHost() {
  const [toasts, setToasts] = useState<Shown[]>([]);
  const timers = useRef(new Map<number, ReturnType<typeof setTimeout>[]>());
  const dismissRef = useRef<(id: number) => void>(() => {});

  useEffect(() => {
    const all = timers.current;
    const dismiss = (id: number) => {
      for (const t of all.get(id) ?? []) clearTimeout(t);
      setToasts((list) => list.map((t) => (t.id === id ? { ...t, leaving: true } : t)));
      all.set(id, [
        setTimeout(() => {
          all.delete(id);
          setToasts((list) => list.filter((t) => t.id !== id));
        }, TOAST_EXIT_MS),
      ]);
    };
    const onToast: Listener = (toast) => {
      setToasts((list) => {
        // Those pushed out go at once, without their exit.
        const kept = list.slice(-(MAX_TOASTS - 1));
        for (const gone of list.slice(0, list.length - kept.length)) {
          for (const t of all.get(gone.id) ?? []) clearTimeout(t);
          all.delete(gone.id);
        }
        return [...kept, { ...toast, leaving: false }];
      });
      all.set(toast.id, [setTimeout(() => dismiss(toast.id), TOAST_LIFETIME_MS)]);
    };
    listeners.add(onToast);
    dismissRef.current = dismiss;
    return () => {
      listeners.delete(onToast);
      for (const list of all.values()) for (const t of list) clearTimeout(t);
      all.clear();
    };
  }, []);

  if (toasts.length === 0) return null;
  return (
    <div className="pointer-events-none fixed top-12 right-4 z-[9999] flex flex-col gap-2">
      {toasts.map((toast) => {
        const Icon = iconOf[toast.kind];
        return (
        <div
          key={toast.id}
          role="alert"
          className={`toast-entry pointer-events-auto items-start gap-2 ${toast.leaving ? "toast-exit" : "toast-enter"}`}
        >
          <Icon size={14} className={`mt-[2px] shrink-0 ${iconColour[toast.kind]}`} />
          <span className="min-w-0 flex-1 text-[12.5px] leading-snug break-words text-ink-soft [overflow-wrap:anywhere]">
            {toast.message}
          </span>
          <button
            type="button"
            aria-label="×"
            className="mt-[1px] shrink-0 text-ink-ghost transition-colors hover:text-ink-soft"
            onClick={() => dismissRef.current(toast.id)}
          >
            <CloseIcon size={12} />
          </button>
        </div>
        );
      })}
    </div>
  );
}
