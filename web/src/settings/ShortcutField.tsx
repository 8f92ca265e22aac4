import { useEffect, useRef, useState } from "react";
import { invoke, listen } from "../bridge";
import { useT, type TranslationKey, type TranslationValues } from "../i18n";
import {
  canonicalShortcut,
  hasRequiredModifier,
  heldKeysText,
  isModifierKey,
  keyName,
  recorderOutcome,
  type RecorderOutcome,
} from "./shortcut";

export type CheckStatus = "idle" | "checking" | "ok" | "warning" | "error";

type Message = { key: TranslationKey; fallback: string; values?: TranslationValues } | { raw: string };

interface ShortcutCheckResult {
  available?: boolean;
  conflictType?: string;
  message?: string;
}

interface HookKey {
  key?: unknown;
  ctrl?: unknown;
  alt?: unknown;
  shift?: unknown;
  meta?: unknown;
}

const CONFLICT_TEXT: Record<string, string> = {
  none: "快捷键 {{shortcut}} 未检测到冲突",
  current: "快捷键 {{shortcut}} 当前正在使用",
  registered: "快捷键 {{shortcut}} 可能已被系统或其他应用占用",
  system: "快捷键 {{shortcut}} 与系统快捷键冲突",
  invalid: "快捷键 {{shortcut}} 不受支持",
  unknown: "检测完成，但释放临时快捷键失败",
};

const FOR_QUICK_NOTE: Message = { key: "settings.shortcut.forQuickNote", fallback: "用于打开快捷记录小窗" };
const CLEARED: Message = { key: "settings.shortcut.cleared", fallback: "快捷键已清空" };

const MESSAGE_COLOUR: Record<CheckStatus, string> = {
  idle: "text-ink-ghost",
  checking: "text-ink-ghost",
  ok: "text-bamboo",
  warning: "text-red-400",
  error: "text-red-400",
};

export interface ShortcutFieldProps {
  label: string;
  value: string;
  onChange: (value: string) => void;
  testId: string;
}

/**
 * One global shortcut: shown, recorded from the keyboard (the application's
 * own global shortcuts are released meanwhile), checked for conflicts and
 * cleared. Only a newer check's answer counts.
 */
export function ShortcutField({ label, value, onChange, testId }: ShortcutFieldProps) {
  const t = useT();
  const [status, setStatus] = useState<CheckStatus>("idle");
  const [message, setMessage] = useState<Message>(FOR_QUICK_NOTE);
  const [recording, setRecording] = useState(false);
  const [held, setHeld] = useState<string[]>([]);
  const sequence = useRef(0);
  const mounted = useRef(true);
  const field = useRef<HTMLDivElement | null>(null);
  const latest = useRef({ onChange });
  latest.current = { onChange };

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const cleared = () => {
    sequence.current++;
    setStatus("idle");
    setMessage(CLEARED);
  };

  const check = async (text: string, commit: boolean) => {
    if (text === "") {
      cleared();
      return;
    }
    const mine = ++sequence.current;
    setStatus("checking");
    setMessage({ key: "settings.shortcut.checking", fallback: "正在检测快捷键..." });
    try {
      const result = await invoke<ShortcutCheckResult>("global_shortcut_check", { shortcut: text });
      if (!mounted.current || mine !== sequence.current) return;
      const type = String(result?.conflictType ?? "");
      setMessage({
        key: `settings.shortcut.conflict.${type}` as TranslationKey,
        fallback: CONFLICT_TEXT[type] ?? result?.message ?? type,
        values: { shortcut: text },
      });
      if (result?.available === true) {
        setStatus("ok");
        if (commit) latest.current.onChange(text);
      } else {
        setStatus("warning");
      }
    } catch (e) {
      if (!mounted.current || mine !== sequence.current) return;
      setStatus("error");
      setMessage(
        e instanceof Error && e.message
          ? { raw: e.message }
          : { key: "settings.shortcut.checkFailed", fallback: "快捷键检测失败" },
      );
    }
  };

  const finish = (outcome: RecorderOutcome) => {
    if (outcome.kind === "ignore") return;
    setRecording(false);
    if (outcome.kind === "cancel") return;
    if (outcome.kind === "clear") {
      latest.current.onChange("");
      cleared();
      return;
    }
    if (!hasRequiredModifier(outcome.text)) {
      sequence.current++;
      setStatus("warning");
      setMessage({
        key: "settings.shortcut.needsModifier",
        fallback: "快捷键需要包含 Ctrl、Option/Alt 或 Command/Meta",
      });
      return;
    }
    void check(canonicalShortcut(outcome.text), true);
  };
  const finishRef = useRef(finish);
  finishRef.current = finish;

  // The native side's recording mode lasts exactly as long as this effect.
  useEffect(() => {
    if (!recording) return;
    setHeld([]);
    let active = true;
    let started = false;
    let unlisten: (() => void) | null = null;
    listen<HookKey>("shortcut-hook-key", ({ payload: p }) => {
      if (!p || typeof p.key !== "string") return;
      finishRef.current(
        recorderOutcome({ key: p.key, ctrl: p.ctrl === true, alt: p.alt === true, shift: p.shift === true, meta: p.meta === true }),
      );
    }).then(
      (stop) => {
        if (!active) return stop();
        unlisten = stop;
        started = true;
        invoke("start_shortcut_recording").catch((e) => console.error("failed to start shortcut recording", e));
      },
      (e) => console.error("failed to listen for recorded keys", e),
    );

    const onKeyDown = (e: KeyboardEvent) => {
      if (isModifierKey(e.key)) {
        setHeld((h) => (h.includes(e.key) ? h : [...h, e.key]));
        return;
      }
      e.preventDefault();
      e.stopPropagation();
      const name = keyName(e.key, e.code);
      setHeld((h) => (h.includes(name) ? h : [...h, name]));
      finishRef.current(
        recorderOutcome({ key: e.key, code: e.code, ctrl: e.ctrlKey, alt: e.altKey, shift: e.shiftKey, meta: e.metaKey }),
      );
    };
    const onKeyUp = (e: KeyboardEvent) => {
      const name = isModifierKey(e.key) ? e.key : keyName(e.key, e.code);
      setHeld((h) => h.filter((k) => k !== name));
    };
    // Losing the window ends the recording, so the global shortcuts never stay released.
    const onBlur = () => {
      setHeld([]);
      setRecording(false);
    };
    const onOutside = (e: MouseEvent) => {
      if (!(e.target instanceof Node) || !field.current?.contains(e.target)) setRecording(false);
    };
    window.addEventListener("keydown", onKeyDown, true);
    window.addEventListener("keyup", onKeyUp, true);
    window.addEventListener("blur", onBlur);
    document.addEventListener("mousedown", onOutside, true);
    return () => {
      active = false;
      window.removeEventListener("keydown", onKeyDown, true);
      window.removeEventListener("keyup", onKeyUp, true);
      window.removeEventListener("blur", onBlur);
      document.removeEventListener("mousedown", onOutside, true);
      unlisten?.();
      if (started) invoke("stop_shortcut_recording").catch((e) => console.error("failed to stop shortcut recording", e));
    };
  }, [recording]);

  const shownMessage = "raw" in message ? message.raw : t(message.key, message.fallback, message.values);

  return (
    <div ref={field} className="flex flex-col gap-1.5" data-testid={testId}>
      <span className="text-[12.5px] text-ink-soft">{label}</span>
      <div className="flex items-center gap-1.5">
        <button
          type="button"
          data-testid={`${testId}-record`}
          data-recording={recording || undefined}
          onClick={() => setRecording(true)}
          className={`flex h-8 min-w-0 flex-1 items-center justify-between gap-2 rounded-lg border px-2.5 text-left transition-colors ${
            recording ? "border-bamboo bg-bamboo-mist" : "border-paper-deep/60 bg-paper-warm/40 hover:bg-paper-warm"
          }`}
        >
          <span data-testid={`${testId}-value`} className="min-w-0 truncate font-mono text-[12px] text-ink-soft">
            {recording
              ? held.length > 0
                ? heldKeysText(held)
                : t("settings.shortcut.pressHint", "按下快捷键；按 Delete 清空。")
              : value || t("settings.shortcut.notSet", "未设置")}
          </span>
          <span className="shrink-0 text-[10.5px] text-ink-ghost">
            {recording ? t("settings.shortcut.cancelHint", "Esc 取消") : t("settings.shortcut.clickToRecord", "点击录制")}
          </span>
        </button>
        <button
          type="button"
          data-testid={`${testId}-clear`}
          title={t("settings.shortcut.clear", "清除")}
          aria-label={t("settings.shortcut.clear", "清除")}
          disabled={value === "" || recording}
          onClick={() => {
            setRecording(false);
            latest.current.onChange("");
            cleared();
          }}
          className="flex size-8 shrink-0 items-center justify-center rounded-lg border border-paper-deep/60 text-[14px] text-ink-faint transition-colors hover:bg-paper-warm disabled:opacity-40"
        >
          ×
        </button>
        <button
          type="button"
          data-testid={`${testId}-check`}
          disabled={value === "" || status === "checking" || recording}
          onClick={() => void check(value, false)}
          className="h-8 shrink-0 rounded-lg border border-paper-deep/60 px-2.5 text-[11.5px] text-ink-soft transition-colors hover:bg-paper-warm disabled:opacity-40"
        >
          {status === "checking"
            ? t("settings.shortcut.checkingShort", "检测中")
            : t("settings.shortcut.check", "检测")}
        </button>
      </div>
      <span data-testid={`${testId}-message`} data-status={status} className={`text-[11px] ${MESSAGE_COLOUR[status]}`}>
        {shownMessage}
      </span>
    </div>
  );
}
