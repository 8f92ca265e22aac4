import { beforeAll, describe, expect, it } from "vitest";
import { changeLanguage, errorText, i18n, initI18n, translate } from ".";
import { chooseLocale, resolveLocaleTag } from "./locale";
import { enUS } from "./locales/en-US";
import { zhCN } from "./locales/zh-CN";
import { zhHK } from "./locales/zh-HK";
import { resources } from "./resources";

function leaves(tree: object, prefix = ""): string[] {
  return Object.entries(tree).flatMap(([k, v]) =>
    typeof v === "string" ? [prefix + k] : leaves(v as object, `${prefix}${k}.`),
  );
}

describe("resolveLocaleTag", () => {
  it.each([
    ["en", "en-US"],
    ["en-US", "en-US"],
    ["en-us", "en-US"],
    [" EN-gb ", "en-US"],
    ["zh-tw", "zh-HK"],
    ["ZH-TW", "zh-HK"],
    ["zh-Hant-TW", "zh-HK"],
    ["zh-mo", "zh-HK"],
    ["zh-HK", "zh-HK"],
    ["zh-Hans-CN", "zh-CN"],
    ["zh-sg", "zh-CN"],
    ["zh", "zh-CN"],
    ["fr-FR", null],
    ["", null],
    ["   ", null],
    [null, null],
    [undefined, null],
    ["not a tag!", null],
  ])("%j → %j", (tag, expected) => {
    expect(resolveLocaleTag(tag)).toBe(expected);
  });
});

describe("chooseLocale", () => {
  it.each([
    ["en", "fr-FR", "en-US"],
    ["fr-FR", "en-US", "en-US"],
    ["fr-FR", "fr-FR", "zh-CN"],
    [undefined, "zh-TW", "zh-HK"],
    ["", null, "zh-CN"],
  ])("configured %j, system %j → %j", (configured, system, expected) => {
    expect(chooseLocale(configured, system)).toBe(expected);
  });
});

describe("resources", () => {
  const hkMissing = [
    "checkInterrupted",
    "downloadAssetMismatch",
    "downloadClientUnavailable",
    "downloadInterrupted",
    "downloadNetwork",
    "downloadRedirectInvalid",
    "downloadRedirectLoop",
    "downloadTimeout",
    "downloadVersionMismatch",
    "installInterrupted",
    "manifestAppIdMismatch",
    "manifestAssetNotFound",
    "manifestInvalid",
    "manifestMissingAssets",
    "manifestUnsupportedSchema",
    "providerNotConfigured",
    "stateCorrupted",
    "stateLockTimeout",
    "versionInvalid",
  ].map((k) => `settings.update.error.${k}`);

  it("simplified and English hold the same 356 keys; traditional lacks only the 19 update errors", () => {
    const zh = leaves(zhCN).sort();
    expect(zh).toHaveLength(356);
    expect(leaves(enUS).sort()).toEqual(zh);
    expect(leaves(zhHK)).toHaveLength(337);
    expect(zh.filter((k) => !leaves(zhHK).includes(k)).sort()).toEqual([...hkMissing].sort());
  });

  it("no text is blank", () => {
    for (const tree of [zhCN, enUS, zhHK]) {
      const blank = leaves(tree).filter((k) => k.split(".").reduce<any>((o, p) => o[p], tree).trim() === "");
      expect(blank).toEqual([]);
    }
  });

  it("layers traditional Chinese over simplified", () => {
    const hk = resources["zh-HK"].translation as any;
    expect(hk.settings.update.error.stateCorrupted).toBe(zhCN.settings.update.error.stateCorrupted);
    expect(hk.common.save).toBe("儲存");
  });
});

describe("translation layer", () => {
  beforeAll(async () => {
    await initI18n("zh-CN");
  });

  it("initialises once and follows changes", async () => {
    expect(await initI18n("en-US")).toBe(i18n);
    expect(i18n.language).toBe("zh-CN");
    await changeLanguage("en");
    expect(translate("common.untitledNote", "无标题笔记")).toBe("Untitled Note");
    await changeLanguage("zh-hk");
    expect(translate("common.untitledNote", "无标题笔记")).toBe("無標題筆記");
    expect(translate("settings.update.error.stateCorrupted", "更新状态文件已损坏")).toBe("更新状态文件已损坏");
    await changeLanguage("fr-FR-not-supported-anywhere");
    expect(["zh-CN", "en-US"]).toContain(i18n.language); // the system language of the test runner decides
    await changeLanguage("zh-CN");
  });

  it("fills placeholders without escaping and shows the default of a key without resources", async () => {
    await changeLanguage("en-US");
    expect(translate("main.confirm.unsavedExternalFile", "", { title: "<a & b>" })).toBe(
      '"<a & b>" has unsaved changes. Save to the original file?',
    );
    expect(translate("common.noteCount", "{{count}} 篇笔记", { count: 3 })).toBe("3 note(s)");
    expect(translate("settings.shortcut.check", "检测")).toBe("检测");
    expect(translate("settings.dataDir.confirmSubdir", "放在「{{dir}}」", { dir: "/x" })).toBe("放在「/x」");
    await changeLanguage("zh-CN");
  });
});

// The record a failed save round sends to the window it brings forward.
function saveRound(windowLabel: string, round: string) {
  const reason = "Permission denied (os error 13)";
  return { code: "saveRoundFailed", message: `窗口 ${windowLabel} 未能保存：${reason}`, details: { windowLabel, reason, round, requestId: "r" } };
}

describe("errorText", () => {
  beforeAll(async () => {
    await initI18n("zh-CN");
  });

  const cases: [string, unknown, string, string][] = [
    ["known record", { code: "noteNotFound", message: "note x not found" }, "找不到该笔记", "Note not found"],
    [
      "category from details",
      { code: "categoryNotFound", message: "m", details: { category: "工作" } },
      "分类「工作」不存在",
      'Category "工作" not found',
    ],
    ["category without details falls back to message", { code: "categoryAlreadyExists", message: "已经有了" }, "已经有了", "已经有了"],
    [
      "display form with a category name",
      "categoryNotFound: 分类「旅行」不存在",
      "分类「旅行」不存在",
      'Category "旅行" not found',
    ],
    [
      "display form, name from the exists message",
      "categoryAlreadyExists: 分类「a」已存在",
      "分类「a」已存在",
      'Category "a" already exists',
    ],
    [
      "the data directory the environment names",
      { code: "dataDirFromEnvironment", message: "m", details: { variable: "TAMSEL_QUIREPAD_DATA_DIR" } },
      "数据目录由环境变量 TAMSEL_QUIREPAD_DATA_DIR 指定，不能在设置中迁移",
      "The data directory is set by the environment variable TAMSEL_QUIREPAD_DATA_DIR and cannot be moved from the settings",
    ],
    [
      "display form of the environment's data directory",
      "dataDirFromEnvironment: 数据目录由环境变量 TAMSEL_QUIREPAD_DATA_DIR 指定，不能在设置中迁移",
      "数据目录由环境变量 TAMSEL_QUIREPAD_DATA_DIR 指定，不能在设置中迁移",
      "The data directory is set by the environment variable TAMSEL_QUIREPAD_DATA_DIR and cannot be moved from the settings",
    ],
    ["display form of a known code", "noPool:  pool missing", "便签窗口池尚未初始化", "Notepad window pool not yet initialized"],
    ["display form of another code stays", "io: disk full", "io: disk full", "io: disk full"],
    ["plain text stays", "something broke", "something broke", "something broke"],
    [
      "shortcut field globalShortcut",
      { code: "unsupportedShortcut", message: "m", details: { field: "globalShortcut" } },
      "快捷记录快捷键 配置无效",
      "Quick Note shortcut configuration is invalid",
    ],
    [
      "shortcut field toggleVisibilityShortcut",
      { code: "unsupportedShortcut", details: { field: "toggleVisibilityShortcut" } },
      "显示/隐藏窗口快捷键 配置无效",
      "Show/Hide window shortcut configuration is invalid",
    ],
    [
      "shortcut with another field",
      { code: "unsupportedShortcut", details: { field: "x" } },
      "快捷键配置无效",
      "Shortcut configuration is invalid",
    ],
    [
      "non-text details are dropped",
      { code: "categoryNotFound", message: "fallback", details: { category: 7 } },
      "fallback",
      "fallback",
    ],
    [
      "a Quit a page could not save for",
      saveRound("main", "quit"),
      "主窗口未能保存，应用没有退出：Permission denied (os error 13)",
      "The main window could not save, so the application did not quit: Permission denied (os error 13)",
    ],
    [
      "a notepad whose close it refused",
      saveRound("notepad-3", "closeWindow"),
      "便签未能保存，窗口没有关闭：Permission denied (os error 13)",
      "The notepad could not save, so it was not closed: Permission denied (os error 13)",
    ],
    [
      "hidden windows kept by a tile",
      saveRound("tile-n", "closeHidden"),
      "磁贴未能保存，隐藏的窗口没有关闭：Permission denied (os error 13)",
      "The tile could not save, so the hidden windows were not closed: Permission denied (os error 13)",
    ],
    ["a save round without a reason uses message", { code: "saveRoundFailed", message: "保存会话已失效" }, "保存会话已失效", "保存会话已失效"],
    ["unknown code uses message", { code: "io", message: "读写失败" }, "读写失败", "读写失败"],
    ["unknown code without message", { code: "io" }, "操作失败", "Operation failed"],
    ["an Error's message", new Error("boom"), "boom", "boom"],
    ["null", null, "操作失败", "Operation failed"],
    ["a number", 42, "操作失败", "Operation failed"],
  ];

  it.each(cases)("%s", async (_name, error, zh, en) => {
    await changeLanguage("zh-CN");
    expect(errorText(error, translate)).toBe(zh);
    await changeLanguage("en-US");
    expect(errorText(error, translate)).toBe(en);
    await changeLanguage("zh-CN");
  });
});
