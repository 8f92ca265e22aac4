import type { Translate } from "./types";

const KNOWN_CODES = new Set([
  "categoryAlreadyExists",
  "categoryNameEmpty",
  "categoryNameInvalidChars",
  "categoryNotFound",
  "dataDirFromEnvironment",
  "desktopConfig",
  "duplicateShortcut",
  "noPool",
  "noteNotFound",
  "saveRoundFailed",
  "unsupportedFile",
  "unsupportedShortcut",
]);

interface ErrorRecord {
  code?: string;
  message?: string;
  details: Record<string, string>;
}

// The native side's display form of an error record: "code: message".
const DISPLAY_FORM = /^([A-Za-z][A-Za-z0-9]*):\s+([\s\S]*)$/;
const CATEGORY_MESSAGE = /^分类「([\s\S]*)」(?:不存在|已存在)$/;

function fromText(text: string): ErrorRecord | null {
  const m = DISPLAY_FORM.exec(text);
  if (!m || !KNOWN_CODES.has(m[1])) return null;
  const [, code, message] = m;
  const details: Record<string, string> = {};
  if (code === "categoryNotFound" || code === "categoryAlreadyExists") {
    const name = CATEGORY_MESSAGE.exec(message);
    if (name) details.category = name[1];
  }
  return { code, message, details };
}

function fromObject(value: object): ErrorRecord {
  const v = value as { code?: unknown; message?: unknown; details?: unknown };
  const details: Record<string, string> = {};
  if (v.details && typeof v.details === "object") {
    for (const [k, d] of Object.entries(v.details)) if (typeof d === "string") details[k] = d;
  }
  return {
    code: typeof v.code === "string" ? v.code : undefined,
    message: typeof v.message === "string" && v.message !== "" ? v.message : undefined,
    details,
  };
}

function byCode(r: ErrorRecord, t: Translate): string | undefined {
  switch (r.code) {
    case "unsupportedFile":
      return t("errors.unsupportedFile", "只支持导入 .md 文件");
    case "categoryNameEmpty":
      return t("errors.categoryNameEmpty", "分类名不能为空");
    case "categoryNameInvalidChars":
      return t("errors.categoryNameInvalidChars", "分类名不能包含特殊字符");
    case "categoryNotFound":
      return r.details.category !== undefined
        ? t("errors.categoryNotFound", "分类「{{category}}」不存在", { category: r.details.category })
        : r.message;
    case "categoryAlreadyExists":
      return r.details.category !== undefined
        ? t("errors.categoryAlreadyExists", "分类「{{category}}」已存在", { category: r.details.category })
        : r.message;
    case "noteNotFound":
      return t("errors.noteNotFound", "找不到该笔记");
    case "duplicateShortcut":
      return t("errors.duplicateShortcut", "显示/隐藏窗口快捷键不能与呼出小窗快捷键重复");
    case "unsupportedShortcut": {
      const field = r.details.field;
      if (field === "globalShortcut")
        return t("errors.unsupportedShortcut", "{{field}} 配置无效", {
          field: t("settings.quickNoteShortcut", "快捷记录快捷键"),
        });
      if (field === "toggleVisibilityShortcut")
        return t("errors.unsupportedShortcut", "{{field}} 配置无效", {
          field: t("settings.visibilityShortcut", "显示/隐藏窗口快捷键"),
        });
      return t("errors.unsupportedShortcutGeneric", "快捷键配置无效");
    }
    case "dataDirFromEnvironment":
      return t("errors.dataDirFromEnvironment", "数据目录由环境变量 {{variable}} 指定，不能在设置中迁移", {
        variable: r.details.variable ?? "TAMSEL_QUIREPAD_DATA_DIR",
      });
    case "desktopConfig":
      return t("errors.desktopConfig", "桌面配置更新失败");
    case "noPool":
      return t("errors.noPool", "便签窗口池尚未初始化");
    case "saveRoundFailed":
      return saveRoundText(r, t);
    default:
      return undefined;
  }
}

/** The stable code of a failed command's error record (or of its display form). */
export function errorCode(error: unknown): string | undefined {
  if (typeof error === "string") return fromText(error)?.code;
  return error && typeof error === "object" ? fromObject(error).code : undefined;
}

// What a save round that failed kept from happening, named in the window
// it brought forward, with the page's own reason after it.
function saveRoundText(r: ErrorRecord, t: Translate): string | undefined {
  const { windowLabel: label = "", reason } = r.details;
  if (reason === undefined) return r.message;
  const window = label.startsWith("notepad-")
    ? t("errors.saveRoundWindow.notepad", "便签")
    : label.startsWith("tile-")
      ? t("errors.saveRoundWindow.tile", "磁贴")
      : t("errors.saveRoundWindow.main", "主窗口");
  const values = { window, reason };
  switch (r.details.round) {
    case "closeWindow":
      return t("errors.saveRound.closeWindow", "{{window}}未能保存，窗口没有关闭：{{reason}}", values);
    case "closeHidden":
      return t("errors.saveRound.closeHidden", "{{window}}未能保存，隐藏的窗口没有关闭：{{reason}}", values);
    default:
      return t("errors.saveRound.quit", "{{window}}未能保存，应用没有退出：{{reason}}", values);
  }
}

/**
 * The text a user sees for a failed command: a known error record (or its
 * "code: message" display form) becomes its translated text; any other text
 * is shown as it is; anything else falls back to its message or "操作失败".
 * Updater errors have their own mapping.
 */
export function errorText(error: unknown, t: Translate): string {
  let record: ErrorRecord | null = null;
  if (typeof error === "string") {
    record = fromText(error);
    if (!record) return error;
  } else if (error && typeof error === "object") {
    record = fromObject(error);
  }
  if (record) {
    const text = byCode(record, t);
    if (text !== undefined && text !== "") return text;
    if (record.message !== undefined) return record.message;
  }
  return t("common.operationFailed", "操作失败");
}
