import { beforeAll, describe, expect, it } from "vitest";
import { i18n, initI18n, translate } from "../i18n";
import { resources } from "../i18n/resources";
import { UPDATE_ERROR_CODES, updateErrorKey, updateErrorText } from "./errorText";
import { formatBytes } from "./model";

beforeAll(() => initI18n("zh-CN"));

const lookup = (tree: unknown, key: string) =>
  key.split(".").reduce<unknown>((o, p) => (o && typeof o === "object" ? (o as Record<string, unknown>)[p] : undefined), tree);

describe("updateErrorText", () => {
  it("every known code has a text of its own in each language", () => {
    expect(new Set(UPDATE_ERROR_CODES).size).toBe(UPDATE_ERROR_CODES.length);
    for (const code of UPDATE_ERROR_CODES) {
      const key = updateErrorKey(code)!;
      for (const [lang, { translation }] of Object.entries(resources)) {
        expect(typeof lookup(translation, key), `${code} in ${lang}`).toBe("string");
      }
    }
  });

  it.each([
    ["a record", { code: "updateDownloadTimeout", message: "curl said 28" }, "下载超时，请稍后重试"],
    ["the empty key code", { code: "mirrorChyanCdkEmpty" }, "Mirror酱 CDK 不能为空"],
    ["a cancelled download", { code: "updateDownloadCancelled" }, "下载已取消"],
    ["a code inside payload", { payload: { code: "updateGithubApi" } }, "GitHub API 请求失败"],
    ["a code inside error", { error: { code: "updateGithubRateLimited" } }, "GitHub API 频率限制，请稍后重试"],
    ["a code inside data", { data: { code: "updatePlatformUnsupported" } }, "当前平台不支持应用内更新"],
    ["the mirror's own message is not shown", { code: "updateMirrorChyanApi", message: "code 7001" }, "Mirror酱 接口请求失败"],
    ["an unknown code with a message", { code: "somethingElse", message: "disk on fire" }, "disk on fire"],
    ["a message found inside payload", { payload: { message: "inner" } }, "inner"],
    ["an unknown code with no message", { code: "somethingElse" }, "操作失败"],
    ["a thrown Error", new Error("boom"), "boom"],
    ["a framework text", "window not found: x", "window not found: x"],
    ["nothing", null, "操作失败"],
  ])("%s", (_name, error, text) => {
    expect(updateErrorText(error, translate)).toBe(text);
  });

  it("follows the language in force", async () => {
    await i18n.changeLanguage("en-US");
    try {
      expect(updateErrorText({ code: "updateAlreadyRunning" }, translate)).toBe("An update task is already running");
    } finally {
      await i18n.changeLanguage("zh-CN");
    }
  });
});

describe("formatBytes", () => {
  it.each([
    [undefined, "--"],
    [null, "--"],
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1024 * 1024 - 1, "1024.0 KB"],
    [1024 * 1024, "1.0 MB"],
    [52_428_800 + 52_428, "50.0 MB"],
  ])("%s bytes read %s", (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});
