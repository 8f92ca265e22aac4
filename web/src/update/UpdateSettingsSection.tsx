import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { isWebAddress, MIRROR_CHYAN_URL, STORE_URL } from "../app/links";
import { listen, messageDialog, openUrl, type UnlistenFn } from "../bridge";
import { useT, type Translate } from "../i18n";
import { SegmentedControl, Switch } from "../ui";
import * as api from "./api";
import type { UpdateDownloadProgress, UpdateErrorDto, UpdateSettings, UpdateState } from "./api";
import { updateErrorText } from "./errorText";
import { checkMessage, derive, formatBytes, mergeStatus, progressStatus, type Message } from "./model";

export type UpdateSectionForm = "full" | "settingsOnly" | "checkOnly";

export interface UpdateSettingsSectionProps {
  initialSettings?: UpdateSettings;
  initialStatus?: UpdateState;
  form?: UpdateSectionForm;
}

type BusyAction = "checking" | "download" | "cancel" | "install" | "settings" | "cdk";

export const CDK_SAVE_DELAY_MS = 600;

const open = (url: string) => {
  if (isWebAddress(url)) void openUrl(url).catch((e) => console.error("failed to open link", e));
};

function EyeIcon({ off }: { off: boolean }) {
  return (
    <svg width={14} height={14} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2} aria-hidden="true">
      <path d="M2 12s3.6-7 10-7 10 7 10 7-3.6 7-10 7S2 12 2 12Z" />
      <circle cx="12" cy="12" r="3" />
      {off && <path d="m3 3 18 18" />}
    </svg>
  );
}

const BUTTON =
  "h-7 shrink-0 rounded-md border border-paper-deep/60 px-2.5 text-[11.5px] text-ink-soft transition-colors hover:border-bamboo/40 hover:text-bamboo disabled:pointer-events-none disabled:opacity-40";

/** Checks for, downloads and installs updates, and edits the update settings. */
export function UpdateSettingsSection({ initialSettings, initialStatus, form = "full" }: UpdateSettingsSectionProps) {
  const t = useT();
  const [settings, setSettings] = useState<UpdateSettings | null>(initialSettings ?? null);
  const [status, setStatusState] = useState<UpdateState | null>(initialStatus ?? null);
  const [progress, setProgress] = useState<UpdateDownloadProgress | null>(null);
  const [keyText, setKeyText] = useState("");
  const [keyShown, setKeyShown] = useState(false);
  const [busy, setBusy] = useState<BusyAction | null>(null);
  const [message, setMessage] = useState<Message | null>(null);

  // Event handlers outlive renders: they read these instead of stale closures.
  const tRef = useRef<Translate>(t);
  tRef.current = t;
  const statusRef = useRef(status);
  const channel = useRef<string>(initialSettings?.channel || initialStatus?.channel || "stable");
  const lastKey = useRef("");
  const keyRef = useRef("");
  const keyTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const keyRead = useRef(false);
  const alive = useRef(true);

  const setStatus = useCallback((next: UpdateState | ((prev: UpdateState | null) => UpdateState)) => {
    const value = typeof next === "function" ? next(statusRef.current) : next;
    statusRef.current = value;
    setStatusState(value);
  }, []);
  const takeStatus = useCallback(
    (next: UpdateState) => setStatus((prev) => mergeStatus(prev, next)),
    [setStatus],
  );
  const takeChannel = (record: { channel?: string | null } | null | undefined) => {
    if (record?.channel) channel.current = record.channel;
  };
  const errorMessage = (e: unknown): Message => ({ tone: "error", text: updateErrorText(e, tRef.current) });

  const rereadStatus = useCallback(
    (what: string) =>
      api.updateStatus().then(
        (s) => alive.current && s && takeStatus(s),
        (e) => console.error(what, e),
      ),
    [takeStatus],
  );

  // ---- loading ----
  useEffect(() => {
    alive.current = true;
    if (initialSettings && initialStatus) return;
    (async () => {
      try {
        const s = await api.updateStatus();
        if (!alive.current) return;
        takeStatus(s);
        setMessage(s?.status === "failed" && s.lastError ? errorMessage(s.lastError) : null);
        if (s?.installKind === "windowsMsix") return;
        const got = await api.updateSettingsGet();
        if (!alive.current) return;
        channel.current = got?.channel || s?.channel || "stable";
        setSettings(got);
      } catch (e) {
        if (alive.current) setMessage(errorMessage(e));
      }
    })();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // ---- events ----
  useEffect(() => {
    const stops: UnlistenFn[] = [];
    let stopped = false;
    const on = <T,>(event: string, handler: (payload: T) => void) =>
      listen<T>(event, (e) => alive.current && handler(e.payload)).then((stop) => {
        if (stopped) stop();
        else stops.push(stop);
      });
    Promise.all([
      on<UpdateState>(api.UPDATE_EVENTS.checking, (s) => takeStatus(s)),
      on<UpdateState>(api.UPDATE_EVENTS.checked, (s) => {
        takeChannel(s);
        takeStatus(s);
        const m = s && checkMessage(s, tRef.current);
        if (m) setMessage(m);
      }),
      on<UpdateDownloadProgress>(api.UPDATE_EVENTS.progress, (p) => {
        if (!p) return;
        setProgress(p);
        setStatus((prev) => progressStatus(prev, p, channel.current));
      }),
      on<UpdateState>(api.UPDATE_EVENTS.downloadFinished, (s) => {
        takeChannel(s);
        setProgress(null);
        takeStatus(s);
      }),
      on<UpdateState>(api.UPDATE_EVENTS.installFinished, (s) => {
        takeChannel(s);
        takeStatus(s);
      }),
      on<UpdateErrorDto>(api.UPDATE_EVENTS.error, (err) => {
        const text = updateErrorText(err, tRef.current);
        setMessage({ tone: "error", text });
        if (typeof err?.code === "string" && err.code.startsWith("updateInstall")) {
          const title = tRef.current("settings.update.installFailedTitle", "安装更新失败");
          void messageDialog(text, { title, kind: "error" }).catch((e) => console.error("failed to show dialog", e));
        }
        void rereadStatus("failed to refresh update status after error event");
      }),
      on<UpdateErrorDto>(api.UPDATE_EVENTS.autoCheckError, (err) => setMessage(errorMessage(err))),
    ]).catch((e) => console.error("failed to listen for update events", e));
    return () => {
      stopped = true;
      for (const stop of stops) stop();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // ---- the access key ----
  const saveKey = useCallback(
    async (text: string) => {
      lastKey.current = text;
      setBusy("cdk");
      setMessage(null);
      try {
        await api.mirrorChyanCdkSet(text);
        const got = await api.updateSettingsGet();
        if (alive.current) setSettings(got);
      } catch (e) {
        if (alive.current) setMessage(errorMessage(e));
      } finally {
        if (alive.current) setBusy(null);
      }
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );

  useEffect(() => {
    if (!settings?.hasMirrorChyanCdk || keyRead.current) return;
    keyRead.current = true;
    api.mirrorChyanCdkGet().then(
      (key) => {
        if (!alive.current || typeof key !== "string") return;
        lastKey.current = key;
        keyRef.current = key;
        setKeyText(key);
      },
      (e) => alive.current && setMessage(errorMessage(e)),
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [settings?.hasMirrorChyanCdk]);

  const editKey = (text: string) => {
    setKeyText(text);
    keyRef.current = text;
    clearTimeout(keyTimer.current);
    keyTimer.current = setTimeout(() => {
      keyTimer.current = undefined;
      const trimmed = keyRef.current.trim();
      if (trimmed && trimmed !== lastKey.current) void saveKey(trimmed);
    }, CDK_SAVE_DELAY_MS);
  };

  // Leaving the panel keeps a key typed moments before.
  useEffect(
    () => () => {
      alive.current = false;
      clearTimeout(keyTimer.current);
      const trimmed = keyRef.current.trim();
      if (trimmed && trimmed !== lastKey.current) {
        lastKey.current = trimmed;
        void api.mirrorChyanCdkSet(trimmed).catch(() => {});
      }
    },
    [],
  );

  // ---- actions ----
  const run = async (action: BusyAction, body: () => Promise<void>) => {
    setBusy(action);
    setMessage(null);
    try {
      await body();
    } catch (e) {
      if (alive.current) setMessage(errorMessage(e));
    } finally {
      if (alive.current) setBusy(null);
    }
  };

  const check = () =>
    run("checking", async () => {
      try {
        const result = await api.updateCheck();
        if (!alive.current) return;
        setMessage(
          result?.status === "available"
            ? checkMessage(result, tRef.current)
            : { tone: "success", text: tRef.current("settings.update.notAvailable", "当前已是最新版本") },
        );
      } finally {
        await rereadStatus("failed to refresh update status after check");
      }
    });

  const download = () =>
    run("download", async () => {
      try {
        const result = await api.updateDownload(statusRef.current?.source ?? null);
        if (!alive.current) return;
        const version = result?.version || statusRef.current?.latestVersion || "--";
        setMessage({ tone: "success", text: tRef.current("settings.update.downloaded", "版本 {{version}} 已下载完成", { version }) });
      } catch (e) {
        const code = (e as { code?: unknown } | null)?.code;
        if (code !== "updateDownloadCancelled") throw e;
        if (alive.current) setMessage({ tone: "idle", text: tRef.current("settings.update.cancelled", "下载已取消") });
      } finally {
        if (alive.current) setProgress(null);
        await rereadStatus("failed to refresh update status after download");
      }
    });

  const cancel = () =>
    run("cancel", async () => {
      await api.updateCancel();
      if (alive.current) setMessage({ tone: "idle", text: tRef.current("settings.update.cancelRequested", "已请求取消下载") });
    });

  const install = () => {
    const question = t(
      "settings.update.confirmInstall",
      "应用会先保存所有未保存内容，然后关闭、安装更新，并在完成后重新打开。是否继续？",
    );
    if (!window.confirm(question)) return;
    void run("install", async () => {
      try {
        const result = await api.updateInstall();
        if (!alive.current) return;
        setMessage({
          tone: "success",
          text:
            result?.mode === "test"
              ? tRef.current("settings.update.installValidatedTest", "安装 helper 已完成 test 模式校验")
              : tRef.current("settings.update.installValidated", "即将退出应用并安装更新，完成后会自动重新打开"),
        });
      } finally {
        await rereadStatus("failed to refresh update status after install");
      }
    });
  };

  const change = (patch: Partial<UpdateSettings>) => {
    if (!settings) return;
    const next = { ...settings, ...patch };
    setSettings(next);
    takeChannel(next);
    void run("settings", async () => {
      const saved = await api.updateSettingsSave(next);
      if (!alive.current) return;
      setSettings(saved);
      setMessage({ tone: "success", text: tRef.current("settings.update.saved", "更新设置已保存") });
    });
  };

  // ---- drawing ----
  const loadingLine = t("settings.update.loading", "正在读取更新设置...");
  if (!status) {
    return (
      <div data-testid="update-section" data-form={form}>
        <p className={`text-[12px] ${message ? "text-red-400" : "text-ink-faint"}`} data-testid="update-loading">
          {message ? message.text : loadingLine}
        </p>
      </div>
    );
  }

  if (status.installKind === "windowsMsix") {
    if (form === "settingsOnly") return null;
    return (
      <div data-testid="update-section" data-form={form} className="flex flex-col gap-2">
        <p className="text-[12px] text-ink-soft">
          {t("settings.update.msixNoInAppUpdate", "此版本通过 Microsoft Store 更新，请在商店中查看更新")}
        </p>
        <button type="button" className={`${BUTTON} self-start`} onClick={() => open(STORE_URL)}>
          {t("settings.update.openInStore", "在 Microsoft Store 中查看更新")}
        </button>
      </div>
    );
  }

  const d = derive(status, progress, busy);
  const s = status.status;
  const checking = busy === "checking" || s === "checking";
  const headLine = checking
    ? t("settings.update.checking", "正在检查...")
    : message
      ? message.text
      : t("settings.update.currentVersion", "当前版本：{{version}}", { version: d.currentVersion });
  const showCard = !!status.latestVersion || s === "downloading" || s === "downloaded";
  const sourceBadge = d.source === "mirrorChyan" ? "Mirror酱" : d.source === "github" ? "GitHub" : null;
  const pathLine = (path: ReactNode) =>
    path ? (
      <p className="font-mono text-[10px] break-all text-ink-ghost" data-testid="update-path">
        {path}
      </p>
    ) : null;

  const checkPart = (
    <div className="flex flex-col gap-2" data-testid="update-check-part">
      <div className="flex items-center justify-between gap-3">
        <div className="min-w-0">
          <h3 className="text-[13px] font-medium text-ink">{t("settings.update.title", "更新")}</h3>
          <p className="truncate font-mono text-[10px] text-ink-ghost" data-testid="update-line">
            {headLine}
          </p>
        </div>
        <button type="button" data-testid="update-check" className={BUTTON} disabled={d.busy} onClick={() => void check()}>
          {busy === "checking" ? t("settings.update.busy", "处理中") : t("settings.update.check", "检查更新")}
        </button>
      </div>
      {showCard && (
        <div className="flex flex-col gap-1.5 rounded-lg border border-paper-deep/50 bg-paper-warm/50 p-3" data-testid="update-card">
          <div className="flex items-center justify-between gap-2">
            <p className="text-[12px] text-ink-soft">
              {t("settings.update.latestVersion", "待更新版本：{{version}}", { version: String(status.latestVersion ?? "--") })}
            </p>
            {sourceBadge && (
              <span className="rounded bg-bamboo-mist px-1.5 py-0.5 text-[10px] text-bamboo" data-testid="update-source">
                {sourceBadge}
              </span>
            )}
          </div>
          {status.assetName && <p className="font-mono text-[10px] break-all text-ink-faint">{status.assetName}</p>}
          {(s === "downloading" || s === "downloaded") && (
            <>
              <div className="h-2 overflow-hidden rounded-full bg-paper-deep/60">
                <div
                  data-testid="update-progress"
                  className="h-full rounded-full bg-bamboo transition-[width] duration-200"
                  style={{ width: `${Math.min(100, Math.max(0, d.percent ?? 0))}%` }}
                />
              </div>
              <div className="flex justify-between font-mono text-[10px] text-ink-faint">
                <span data-testid="update-bytes">
                  {formatBytes(d.done)}
                  {d.total !== null && ` / ${formatBytes(d.total)}`}
                </span>
                <span data-testid="update-percent">{d.percent !== null ? `${d.percent.toFixed(1)}%` : "--"}</span>
              </div>
            </>
          )}
          {s === "downloading" && (
            <p className="font-mono text-[10px] text-ink-faint" data-testid="update-speed">
              {t("settings.update.speed", "速度：{{speed}}", {
                speed: `${formatBytes(typeof progress?.bytesPerSecond === "number" ? progress.bytesPerSecond : 0)}/s`,
              })}
            </p>
          )}
          {s === "downloaded" && pathLine(status.assetPath)}
          {s === "installing" && (
            <>
              <p className="text-[11px] text-ink-soft">{t("settings.update.installPreparing", "正在准备退出应用并安装更新...")}</p>
              {pathLine(status.installLogPath)}
            </>
          )}
          {s === "installScheduled" && (
            <>
              <p className="text-[11px] text-ink-soft">
                {t("settings.update.installScheduled", "检测到旧版待安装状态，请重新点击“安装并重启”完成替换")}
              </p>
              {pathLine(status.installLogPath)}
            </>
          )}
          {s === "failed" && status.installLogPath && (
            <>
              <p className="text-[11px] text-red-400">
                {t("settings.update.installFailed", "最近一次安装失败，可查看日志后重试或重新下载")}
              </p>
              {pathLine(status.installLogPath)}
            </>
          )}
          <div className="flex flex-wrap gap-2 pt-1">
            {d.canDownload && (
              <button type="button" data-testid="update-download" className={BUTTON} onClick={() => void download()}>
                {t("settings.update.download", "下载更新")}
              </button>
            )}
            {d.canCancel && (
              <button type="button" data-testid="update-cancel" className={BUTTON} onClick={() => void cancel()}>
                {t("settings.update.cancel", "取消下载")}
              </button>
            )}
            {d.canInstall && (
              <button
                type="button"
                data-testid="update-install"
                className={BUTTON}
                disabled={busy === "install" || s === "installing"}
                onClick={install}
              >
                {s === "failed" ? t("settings.update.installRetry", "重新尝试安装") : t("settings.update.install", "安装并重启")}
              </button>
            )}
          </div>
        </div>
      )}
    </div>
  );

  const hours = settings?.checkIntervalHours;
  const intervalOptions = [
    ...(typeof hours === "number" && hours !== 24 && hours !== 168
      ? [{ value: String(hours), label: t("settings.update.interval.custom", "{{hours}} 小时", { hours }) }]
      : []),
    { value: "24", label: t("settings.update.interval.daily", "每天") },
    { value: "168", label: t("settings.update.interval.weekly", "每周") },
  ];
  const settingsPart = (
    <div className="flex flex-col gap-2" data-testid="update-settings-part">
      {form === "settingsOnly" && (
        <h3 className="text-[13px] font-medium text-ink">{t("settings.update.settingsTitle", "更新设置")}</h3>
      )}
      {!settings ? (
        <p className="text-[12px] text-ink-faint">{loadingLine}</p>
      ) : (
        <>
          <Switch
            label={t("settings.update.autoCheck", "自动检查更新")}
            checked={settings.autoCheck === true}
            disabled={d.busy}
            onChange={(v) => change({ autoCheck: v })}
            testId="update-auto-check"
          />
          <Switch
            label={t("settings.update.autoDownload", "有新版本时自动下载")}
            checked={settings.autoDownload === true}
            disabled={d.busy}
            onChange={(v) => change({ autoDownload: v })}
            testId="update-auto-download"
          />
          <div className="flex flex-col gap-1" data-testid="update-interval">
            <span className="text-[12px] text-ink-faint">{t("settings.update.interval.label", "检查频率")}</span>
            <SegmentedControl
              options={intervalOptions}
              value={String(hours ?? 24)}
              onChange={(v) => change({ checkIntervalHours: Number(v), autoCheck: true })}
            />
          </div>
          <div className="flex flex-col gap-1" data-testid="update-download-source">
            <span className="text-[12px] text-ink-faint">{t("settings.update.source.label", "下载源")}</span>
            <SegmentedControl
              className="grid grid-cols-2"
              options={[
                { value: "githubFirst", label: t("settings.update.source.github", "GitHub") },
                { value: "mirrorChyanFirst", label: t("settings.update.source.mirrorChyan", "Mirror酱") },
              ]}
              value={settings.downloadSourcePreference}
              onChange={(v) => change({ downloadSourcePreference: v })}
            />
          </div>
          <div className="flex flex-col gap-1">
            <span className="text-[12px] text-ink-faint">{t("settings.update.mirrorChyan.title", "Mirror酱 CDK")}</span>
            <div className="flex items-center gap-1.5">
              <input
                data-testid="update-cdk"
                type={keyShown ? "text" : "password"}
                value={keyText}
                autoComplete="off"
                spellCheck={false}
                placeholder={t("settings.update.mirrorChyan.placeholder", "点击输入文本")}
                onChange={(e) => editKey(e.target.value)}
                className="h-7 min-w-0 flex-1 rounded-md border border-paper-deep/60 bg-paper-warm/60 px-2 font-mono text-[12px] text-ink-soft"
              />
              <button
                type="button"
                data-testid="update-cdk-toggle"
                title={keyShown ? t("settings.update.mirrorChyan.hideCdk", "隐藏 CDK") : t("settings.update.mirrorChyan.showCdk", "显示 CDK")}
                aria-label={keyShown ? t("settings.update.mirrorChyan.hideCdk", "隐藏 CDK") : t("settings.update.mirrorChyan.showCdk", "显示 CDK")}
                disabled={keyText === ""}
                onClick={() => setKeyShown((v) => !v)}
                className="flex h-7 w-7 items-center justify-center rounded-md text-ink-faint hover:bg-paper-warm hover:text-ink-soft disabled:pointer-events-none disabled:opacity-40"
              >
                <EyeIcon off={keyShown} />
              </button>
            </div>
            <p className="text-[11px] text-ink-ghost">
              {t("settings.update.mirrorChyan.noCdkHint", "没有或者忘记 CDK？点击前往 ")}
              <button type="button" className="text-bamboo hover:underline" onClick={() => open(MIRROR_CHYAN_URL)}>
                Mirror酱
              </button>
              {t("settings.update.mirrorChyan.noCdkHintSuffix", " 官网即刻获取。")}
            </p>
          </div>
        </>
      )}
    </div>
  );

  return (
    <div data-testid="update-section" data-form={form} data-busy={busy ?? undefined} className="flex flex-col gap-4">
      {form !== "settingsOnly" && checkPart}
      {form !== "checkOnly" && settingsPart}
    </div>
  );
}
