// The updater's commands and records as the page uses them. The native side
// owns every decision; the page only asks and shows what comes back.
import { invoke } from "../bridge";

export type UpdateStatusName =
  | "idle"
  | "checking"
  | "available"
  | "downloading"
  | "downloaded"
  | "installing"
  | "installScheduled"
  | "failed";

export type UpdateSource = "github" | "mirrorChyan";

export interface UpdateErrorDto {
  code?: string;
  message?: string;
  recoverable?: boolean;
  action?: string | null;
}

/** The updater's state record. Every member may be missing or null. */
export interface UpdateState {
  status?: UpdateStatusName | string;
  currentVersion?: string | null;
  latestVersion?: string | null;
  channel?: string | null;
  installKind?: string | null;
  assetName?: string | null;
  assetPath?: string | null;
  assetSize?: number | null;
  assetSha256?: string | null;
  source?: UpdateSource | string | null;
  checkedAt?: string | null;
  downloadedAt?: string | null;
  installLogPath?: string | null;
  lastError?: UpdateErrorDto | null;
  [other: string]: unknown;
}

/** The update settings; members the page does not edit go back unchanged. */
export interface UpdateSettings {
  autoCheck?: boolean;
  autoDownload?: boolean;
  checkIntervalHours?: number;
  downloadSourcePreference?: "githubFirst" | "mirrorChyanFirst" | string;
  channel?: string | null;
  hasMirrorChyanCdk?: boolean;
  [other: string]: unknown;
}

export interface UpdateDownloadProgress {
  version?: string | null;
  assetName?: string | null;
  totalBytes?: number | null;
  downloadedBytes?: number | null;
  percent?: number | null;
  bytesPerSecond?: number | null;
  source?: string | null;
}

export interface UpdateCheckResult {
  status?: string;
  latestVersion?: string | null;
}

export const updateStatus = () => invoke<UpdateState>("update_status");
export const updateSettingsGet = () => invoke<UpdateSettings>("update_settings_get");
export const updateSettingsSave = (settings: UpdateSettings) =>
  invoke<UpdateSettings>("update_settings_save", { settings });
export const updateCheck = () => invoke<UpdateCheckResult>("update_check", { manual: true });
export const updateDownload = (source: string | null | undefined) =>
  invoke<{ version?: string | null }>("update_download", source ? { source } : {});
export const updateCancel = () => invoke<null>("update_cancel");
export const updateInstall = () => invoke<{ mode?: string | null }>("update_install");
export const mirrorChyanCdkGet = () => invoke<string | null>("update_mirror_chyan_cdk_get");
export const mirrorChyanCdkSet = (cdk: string) => invoke<null>("update_mirror_chyan_cdk_set", { cdk });
export const updateInstallPrepareReport = (
  requestId: string,
  windowLabel: string,
  status: "ready" | "failed",
  message: string | null,
) => invoke<null>("update_install_prepare_report", { requestId, windowLabel, status, message });

export const UPDATE_EVENTS = {
  checking: "update://checking",
  checked: "update://checked",
  progress: "update://download-progress",
  downloadFinished: "update://download-finished",
  installFinished: "update://install-finished",
  error: "update://error",
  autoCheckError: "update://auto-check-error",
} as const;
