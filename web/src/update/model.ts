// How the update section reads the updater's records: merging, the derived
// values its buttons and card follow, and the texts of sizes and checks.
import type { Translate } from "../i18n";
import type { UpdateCheckResult, UpdateDownloadProgress, UpdateState } from "./api";
import { updateErrorText } from "./errorText";

export type Tone = "success" | "error" | "idle";
export interface Message {
  tone: Tone;
  text: string;
}

const present = (v: unknown) => v !== undefined && v !== null && v !== "";

/** A new record replaces the old one, except that a known install kind is kept. */
export function mergeStatus(prev: UpdateState | null, next: UpdateState): UpdateState {
  if (!present(next.installKind) && prev && present(prev.installKind)) return { ...next, installKind: prev.installKind };
  return next;
}

/** The status a progress event stands for. */
export function progressStatus(
  prev: UpdateState | null,
  p: UpdateDownloadProgress,
  channel: string,
): UpdateState {
  const total = typeof p.totalBytes === "number" ? p.totalBytes : null;
  if (prev) {
    const {
      assetPath: _path,
      downloadedAt: _at,
      lastError: _error,
      ...rest
    } = prev;
    return {
      ...rest,
      status: "downloading",
      latestVersion: p.version ?? null,
      assetName: p.assetName ?? null,
      assetSize: total ?? prev.assetSize ?? null,
      source: p.source ?? null,
    };
  }
  return {
    status: "downloading",
    currentVersion: "--",
    latestVersion: p.version ?? null,
    channel,
    assetName: p.assetName ?? null,
    assetSize: total,
    source: p.source ?? null,
  };
}

export interface Derived {
  currentVersion: string;
  busy: boolean;
  canCancel: boolean;
  source: string | null;
  total: number | null;
  done: number | null;
  percent: number | null;
  canDownload: boolean;
  canInstall: boolean;
}

const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);

export function derive(
  status: UpdateState | null,
  progress: UpdateDownloadProgress | null,
  busyAction: string | null,
): Derived {
  const s = status?.status;
  const size = num(status?.assetSize);
  let done = num(progress?.downloadedBytes);
  if (done === null && s === "downloaded") done = size;
  let percent = num(progress?.percent);
  if (percent === null) percent = s === "downloaded" ? 100 : s === "downloading" ? 0 : null;
  const hasAsset = present(status?.latestVersion) && present(status?.assetName) && size !== null;
  return {
    currentVersion: present(status?.currentVersion) ? String(status!.currentVersion) : "--",
    busy: busyAction !== null || s === "downloading",
    canCancel: s === "downloading" && busyAction !== "cancel",
    source: (progress?.source || status?.source || null) as string | null,
    total: num(progress?.totalBytes) ?? size,
    done,
    percent,
    canDownload: hasAsset && s !== "downloaded" && s !== "installScheduled" && s !== "downloading",
    canInstall:
      present(status?.latestVersion) &&
      present(status?.assetPath) &&
      size !== null &&
      (s === "downloaded" || s === "installScheduled" || s === "failed") &&
      status?.lastError?.action !== "retryDownload",
  };
}

/** "--", "N B", "N.N KB" or "N.N MB". */
export function formatBytes(bytes: number | null | undefined): string {
  if (typeof bytes !== "number" || !Number.isFinite(bytes)) return "--";
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

/** The message a status or a check's result calls for, if any. */
export function checkMessage(record: UpdateState | UpdateCheckResult, t: Translate): Message | null {
  const state = record as UpdateState;
  if (record.status === "available")
    return {
      tone: "success",
      text: t("settings.update.available", "发现新版本 {{version}}", { version: String(record.latestVersion ?? "--") }),
    };
  if (record.status === "idle" && present(state.checkedAt))
    return { tone: "success", text: t("settings.update.notAvailable", "当前已是最新版本") };
  if (record.status === "failed" && state.lastError) return { tone: "error", text: updateErrorText(state.lastError, t) };
  return null;
}
