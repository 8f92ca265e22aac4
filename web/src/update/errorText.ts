import type { Translate, TranslationKey } from "../i18n";
import { zhCN } from "../i18n/locales/zh-CN";

// Every updater code with a text of its own. The key is the code without
// its leading "update", first letter lowered; the two exceptions are mapped here.
const SPECIAL: Record<string, TranslationKey> = {
  mirrorChyanCdkEmpty: "settings.update.error.cdkEmpty",
  updateDownloadCancelled: "settings.update.cancelled",
};

export const UPDATE_ERROR_CODES = [
  "mirrorChyanCdkEmpty", "updateSecureStoreUnavailable", "updateAlreadyRunning", "updateSourceNotConfigured",
  "updateProviderNotConfigured", "updateProviderFixtureUnreadable", "updateVersionInvalid",
  "updateManifestInvalid", "updateManifestAssetNotFound", "updateManifestUnsupportedSchema",
  "updateManifestAppIdMismatch", "updateManifestMissingAssets",
  "updateStateCorrupted", "updateStateLockTimeout", "updateCheckInterrupted", "updatePlatformUnsupported",
  "updateDownloadNotReady", "updateDownloadManifestUnavailable", "updateDownloadManifestUnreadable",
  "updateDownloadUrlInvalid", "updateDownloadUrlNotAllowed", "updateDownloadSizeMismatch",
  "updateDownloadHashMismatch", "updateDownloadHttpStatus", "updateDownloadInterrupted",
  "updateDownloadVersionMismatch", "updateDownloadAssetMismatch", "updateDownloadClientUnavailable",
  "updateDownloadRedirectInvalid", "updateDownloadRedirectLoop", "updateDownloadTimeout", "updateDownloadNetwork",
  "updateMirrorChyanDownloadUnavailable", "updateMirrorChyanApi", "updateMirrorChyanCdk",
  "updateMirrorChyanCdkExpired", "updateMirrorChyanCdkInvalid", "updateMirrorChyanCdkQuotaExhausted",
  "updateMirrorChyanCdkMismatched", "updateMirrorChyanCdkBlocked", "updateMirrorChyanInvalidParams",
  "updateMirrorChyanResourceNotFound", "updateMirrorChyanInvalidOs", "updateMirrorChyanInvalidArch",
  "updateMirrorChyanInvalidChannel", "updateMirrorChyanBusiness", "updateMirrorChyanDownloadNeedCdk",
  "updateDownloadCancelled", "updateDownloadSourceInvalid", "updateCheckTaskJoinFailed",
  "updateDownloadTaskJoinFailed",
  "updateInstallNotReady", "updateHelperNotFound", "updateInstallSpawnFailed", "updateInstallSaveFailed",
  "updateInstallSaveTimedOut", "updateInstallHelperHandshakeFailed", "updateInstallWaitTimedOut",
  "updateInstallInsufficientSpace", "updateInstallUnsupportedKind", "updatePortableManualOnly",
  "updateStoreManagedManualOnly", "updateInstallAssetExtractFailed", "updateInstallReplaceFailed",
  "updateInstallRelaunchFailed", "updateInstallStateWriteFailed", "updateInstallInstallerFailed",
  "updateInstallInstallerTimedOut", "updateInstallInstallerCancelled", "updateInstallInstallerBusy",
  "updateInstallInstallerFatal", "updateInstallTaskJoinFailed", "updateInstallHelperInvalidArguments",
  "updateInstallAssetMissing", "updateInstallAssetSizeMismatch", "updateInstallAssetHashMismatch",
  "updateInstallTargetMissing", "updateInstallVersionMismatch", "updateInstallInterrupted",
  "updateInstallCleanupFailed", "updateInstallLogWriteFailed", "updateInstallHelperFailed",
  "updateCancelUnavailable", "updateGithubApi", "updateGithubRateLimited", "updateGithubNoAssets",
] as const;

const KNOWN = new Set<string>(UPDATE_ERROR_CODES);

/** The translation key of a known updater code, or undefined. */
export function updateErrorKey(code: string): TranslationKey | undefined {
  if (!KNOWN.has(code)) return undefined;
  if (SPECIAL[code]) return SPECIAL[code];
  const rest = code.replace(/^update/, "");
  return `settings.update.error.${rest.charAt(0).toLowerCase()}${rest.slice(1)}` as TranslationKey;
}

// The simplified text of a key, the default every lookup carries.
function simplifiedText(key: string): string | undefined {
  let node: unknown = zhCN;
  for (const part of key.split(".")) {
    if (!node || typeof node !== "object") return undefined;
    node = (node as Record<string, unknown>)[part];
  }
  return typeof node === "string" ? node : undefined;
}

type Bag = Record<string, unknown>;
const isBag = (v: unknown): v is Bag => !!v && typeof v === "object";

// A field of the value itself, else of its payload, error or data member.
function field(value: unknown, name: "code" | "message"): string | undefined {
  if (!isBag(value)) return undefined;
  if (typeof value[name] === "string") return value[name] as string;
  for (const inner of ["payload", "error", "data"]) {
    const v = value[inner];
    if (isBag(v) && typeof v[name] === "string") return v[name] as string;
  }
  return undefined;
}

/** The text shown for an updater failure (an error record, an event payload or a thrown value). */
export function updateErrorText(error: unknown, t: Translate): string {
  const code = typeof error === "string" ? displayCode(error) : field(error, "code");
  const message = typeof error === "string" ? error : field(error, "message");
  const key = code ? updateErrorKey(code) : undefined;
  if (key) {
    // The error's own message stands in only where no text exists for the key.
    const fallback = simplifiedText(key) ?? message ?? t("common.operationFailed", "操作失败");
    return t(key, fallback);
  }
  if (message) return message;
  if (error instanceof Error && error.message) return error.message;
  return t("common.operationFailed", "操作失败");
}

// The native side's display form "code: message" of an error record.
function displayCode(text: string): string | undefined {
  return /^([A-Za-z][A-Za-z0-9]*):\s/.exec(text)?.[1];
}
