import { useCallback, useEffect, useState, type MouseEvent, type ReactNode } from "react";
import { useT } from "../i18n";
import { InfoIcon, showErrorToast } from "../ui";
import { isWindowMaximized, minimizeWindow, startDragging, toggleMaximizeWindow } from "../bridge";
import * as api from "../notes/api";
import { useBridgeEvent } from "../notes/events";
import {
  MaximizeIcon,
  MinimizeIcon,
  NotepadIcon,
  RestoreIcon,
  SettingsIcon,
  UpdateIcon,
  WindowCloseIcon,
} from "../notes/icons";

function isMac(): boolean {
  return /Mac|iPhone|iPad/.test(navigator.platform ?? "") || /Mac|iPhone|iPad/.test(navigator.userAgent);
}

function BarButton({
  label,
  onClick,
  children,
  danger,
  active,
  testId,
  className = "w-10",
}: {
  label: string;
  onClick: () => void;
  children: ReactNode;
  danger?: boolean;
  active?: boolean;
  testId?: string;
  className?: string;
}) {
  return (
    <button
      type="button"
      title={label}
      aria-label={label}
      data-testid={testId}
      data-titlebar-button
      onClick={onClick}
      className={`flex h-8 items-center justify-center gap-1 overflow-hidden rounded-md transition-[width,background-color,color] duration-300 ease-[cubic-bezier(0.22,1,0.36,1)] ${className} ${
        danger
          ? "text-ink-faint hover:bg-red-500 hover:text-white"
          : active
            ? "bg-paper-warm text-bamboo"
            : "text-ink-faint hover:bg-paper-warm hover:text-ink-soft"
      }`}
    >
      {children}
    </button>
  );
}

export interface TitleBarProps {
  heading: string;
  settingsOpen: boolean;
  aboutOpen: boolean;
  updatePending: boolean;
  updateText: boolean;
  onSettings: () => void;
  onAbout: () => void;
  onClose: () => void;
}

export function TitleBar({
  heading,
  settingsOpen,
  aboutOpen,
  updatePending,
  updateText,
  onSettings,
  onAbout,
  onClose,
}: TitleBarProps) {
  const t = useT();
  const [maximized, setMaximized] = useState(false);
  const readMaximized = useCallback(() => {
    isWindowMaximized().then((m) => setMaximized(m === true), () => {});
  }, []);
  useEffect(readMaximized, [readMaximized]);
  useBridgeEvent("window://resized", readMaximized);

  const toggleMaximize = () => {
    toggleMaximizeWindow().then(readMaximized, showErrorToast);
  };

  const onMouseDown = (e: MouseEvent) => {
    if (e.button !== 0 || (e.target as HTMLElement).closest("button")) return;
    if (e.detail >= 2) toggleMaximize();
    else startDragging().catch(() => {});
  };

  const updateLabel = t("settings.update.title", "更新");
  return (
    <div
      data-testid="titlebar"
      onMouseDown={onMouseDown}
      className={`relative z-[2] flex h-11 shrink-0 items-center gap-3 border-b border-paper-deep/40 pr-2 ${isMac() ? "pl-20" : "pl-4"}`}
    >
      <div className="flex min-w-0 flex-1 items-center gap-2 text-[12.5px]">
        <span className="shrink-0 font-display font-semibold text-ink">青简</span>
        <span className="shrink-0 text-ink-ghost">—</span>
        <span className="min-w-0 truncate text-ink-faint" data-testid="titlebar-title">
          {heading}
        </span>
      </div>
      <div className="flex shrink-0 items-center gap-0.5">
        <BarButton
          label={t("main.window.quickNotepad", "快捷便签")}
          testId="quick-notepad"
          onClick={() => void api.openNotepadWindow().catch(showErrorToast)}
        >
          <NotepadIcon size={15} />
        </BarButton>
        <BarButton label={t("main.window.settings", "设置")} active={settingsOpen} onClick={onSettings} testId="settings">
          <SettingsIcon size={15} />
        </BarButton>
        <BarButton
          label={updatePending ? updateLabel : t("main.window.about", "关于")}
          active={aboutOpen}
          onClick={onAbout}
          testId="about"
          className={updateText ? "w-[72px]" : "w-10"}
        >
          {updatePending ? <UpdateIcon size={15} className="shrink-0 text-bamboo" /> : <InfoIcon size={15} />}
          {updateText && <span className="text-[11.5px] whitespace-nowrap text-bamboo">{updateLabel}</span>}
        </BarButton>
        <span className="mx-1.5 h-4 w-px bg-paper-deep" />
        <BarButton label={t("main.window.minimize", "最小化")} onClick={() => void minimizeWindow().catch(showErrorToast)}>
          <MinimizeIcon size={14} />
        </BarButton>
        <BarButton
          label={maximized ? t("main.window.restore", "还原") : t("main.window.maximize", "最大化")}
          onClick={toggleMaximize}
          testId="maximize"
        >
          {maximized ? <RestoreIcon size={14} /> : <MaximizeIcon size={14} />}
        </BarButton>
        <BarButton label={t("main.window.close", "关闭")} danger onClick={onClose} testId="close">
          <WindowCloseIcon size={14} />
        </BarButton>
      </div>
    </div>
  );
}
