import { act } from "react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { I18nextProvider, i18n, initI18n } from "../i18n";
import { installFakeBridge, type FakeBridge } from "../testing/fakeBridge";
import { byTestId as q, byText, clickTestId as click, flush, render, type Rendered } from "../testing/render";
import type { UpdateSettings, UpdateState } from "./api";
import { UpdateSettingsSection, type UpdateSectionForm } from "./UpdateSettingsSection";

beforeAll(() => initI18n("zh-CN"));

let bridge: FakeBridge;
let view: Rendered | undefined;

afterEach(() => {
  view?.unmount();
  view = undefined;
  bridge?.remove();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const SETTINGS: UpdateSettings = {
  autoCheck: true,
  autoDownload: false,
  checkIntervalHours: 24,
  checkSourcePreference: "githubFirst",
  downloadSourcePreference: "githubFirst",
  allowPrerelease: false,
  channel: "stable",
  lastAutoCheckAt: null,
  hasMirrorChyanCdk: false,
  mirrorChyanCdkLength: 0,
};

const AVAILABLE: UpdateState = {
  status: "available",
  currentVersion: "1.2.0",
  latestVersion: "1.3.0",
  channel: "stable",
  installKind: "linuxPortable",
  assetName: "quirepad-1.3.0.tar.gz",
  assetSize: 3 * 1024 * 1024,
  source: "github",
  checkedAt: "2026-01-01T00:00:00Z",
};

type Handlers = Parameters<typeof installFakeBridge>[0];

async function mount(handlers: Handlers, form: UpdateSectionForm = "full") {
  bridge = installFakeBridge({
    update_status: () => ({ status: "idle", currentVersion: "1.2.0" }),
    update_settings_get: () => SETTINGS,
    update_settings_save: (a) => (a as { settings: UpdateSettings }).settings,
    "plugin:dialog|message": () => null,
    ...handlers,
  });
  view = render(
    <I18nextProvider i18n={i18n}>
      <UpdateSettingsSection form={form} />
    </I18nextProvider>,
  );
  await flush();
  await flush();
}

const fire = (event: string, payload: unknown) => act(async () => bridge.fire(event, payload));
const calls = (cmd: string) => bridge.calls.filter((c) => c.cmd === cmd);
const buttons = () =>
  ["update-download", "update-cancel", "update-install"].filter((id) => q(id) !== null);

describe("check part", () => {
  it("an available version offers Download only; once downloaded it offers Install and shows the path", async () => {
    await mount({ update_status: () => AVAILABLE });
    expect(q("update-card")?.textContent).toContain("待更新版本：1.3.0");
    expect(q("update-source")?.textContent).toBe("GitHub");
    expect(q("update-line")?.textContent).toBe("当前版本：1.2.0");
    expect(buttons()).toEqual(["update-download"]);

    await fire("update://download-finished", {
      ...AVAILABLE,
      status: "downloaded",
      assetPath: "/u/downloads/quirepad-1.3.0.tar.gz",
    });
    expect(buttons()).toEqual(["update-install"]);
    expect(q("update-install")?.textContent).toBe("安装并重启");
    expect(q("update-path")?.textContent).toBe("/u/downloads/quirepad-1.3.0.tar.gz");
    expect(q("update-bytes")?.textContent).toBe("3.0 MB / 3.0 MB");
    expect(q("update-percent")?.textContent).toBe("100.0%");
  });

  it.each([
    ["a failed install offers Retry Install beside a new download", { action: "retryInstall" }, ["update-download", "update-install"], "重新尝试安装"],
    ["a failure that asks for a new download offers Download only", { action: "retryDownload" }, ["update-download"], null],
  ])("%s", async (_name, lastError, shown, installText) => {
    await mount({
      update_status: () => ({
        ...AVAILABLE,
        status: "failed",
        assetPath: "/u/p.tar.gz",
        installLogPath: "/u/logs/install.log",
        lastError: { code: "updateInstallReplaceFailed", message: "x", ...lastError },
      }),
    });
    expect(buttons()).toEqual(shown);
    if (installText) expect(q("update-install")?.textContent).toBe(installText);
    expect(q("update-line")?.textContent).toBe("替换应用文件失败");
    expect(q("update-card")?.textContent).toContain("最近一次安装失败");
  });

  it("a progress event before any status makes a downloading record", async () => {
    let answer: (s: UpdateState) => void = () => {};
    await mount({ update_status: () => new Promise<UpdateState>((r) => (answer = r)) });
    expect(q("update-loading")?.textContent).toBe("正在读取更新设置...");
    await fire("update://download-progress", {
      version: "1.3.0",
      assetName: "quirepad-1.3.0.tar.gz",
      totalBytes: 2048,
      downloadedBytes: 512,
      percent: 25,
      bytesPerSecond: 1536,
      source: "mirrorChyan",
    });
    expect(q("update-line")?.textContent).toBe("当前版本：--");
    expect(q("update-source")?.textContent).toBe("Mirror酱");
    expect(q("update-bytes")?.textContent).toBe("512 B / 2.0 KB");
    expect(q("update-percent")?.textContent).toBe("25.0%");
    expect(q("update-progress")?.style.width).toBe("25%");
    expect(q("update-speed")?.textContent).toBe("速度：1.5 KB/s");
    expect(buttons()).toEqual(["update-cancel"]);
    expect(q("update-check")).toHaveProperty("disabled", true);
    await act(async () => answer({ status: "downloading", currentVersion: "1.2.0" }));
  });

  it("a cancelled download reads 下载已取消, not an error", async () => {
    let fail: (e: unknown) => void = () => {};
    await mount({
      update_status: () => AVAILABLE,
      update_download: () => new Promise((_, reject) => (fail = reject)),
      update_cancel: () => null,
    });
    await click("update-download");
    expect(calls("update_download")[0].args).toEqual({ source: "github" });
    await fire("update://download-progress", { version: "1.3.0", assetName: "a", totalBytes: 100, downloadedBytes: 10, percent: 10, source: "github" });
    await click("update-cancel");
    expect(q("update-line")?.textContent).toBe("已请求取消下载");
    await act(async () => fail({ code: "updateDownloadCancelled", message: "下载已取消" }));
    await flush();
    expect(q("update-line")?.textContent).toBe("下载已取消");
  });

  it("an install error event opens the failure dialog; other errors only show", async () => {
    await mount({ update_status: () => AVAILABLE });
    await fire("update://error", { code: "updateDownloadHashMismatch", message: "x" });
    expect(q("update-line")?.textContent).toBe("下载文件哈希校验失败");
    expect(calls("plugin:dialog|message")).toEqual([]);
    await fire("update://error", { code: "updateInstallSaveTimedOut", message: "x" });
    await flush();
    expect(calls("plugin:dialog|message").map((c) => c.args)).toEqual([
      { message: "等待窗口保存未保存内容超时，请稍后重试", title: "安装更新失败", kind: "error" },
    ]);
    expect(calls("update_status").length).toBeGreaterThan(1);
  });

  it.each([
    ["refusing the confirmation sends nothing", false, []],
    ["accepting installs", true, ["update_install"]],
  ])("%s", async (_name, accept, sent) => {
    vi.spyOn(window, "confirm").mockReturnValue(accept);
    await mount({
      update_status: () => ({ ...AVAILABLE, status: "downloaded", assetPath: "/u/p.tar.gz" }),
      update_install: () => ({ status: "installing", mode: "test" }),
    });
    await click("update-install");
    expect(calls("update_install").map((c) => c.cmd)).toEqual(sent);
    if (accept) expect(q("update-line")?.textContent).toBe("安装 helper 已完成 test 模式校验");
  });

  it("a check the platform refuses says so and frees the button", async () => {
    let refuse: (e: unknown) => void = () => {};
    await mount({ update_check: () => new Promise((_, reject) => (refuse = reject)) });
    expect(q("update-line")?.textContent).toBe("当前版本：1.2.0");
    await click("update-check");
    expect(calls("update_check")[0].args).toEqual({ manual: true });
    expect(q("update-check")?.textContent).toBe("处理中");
    expect(q("update-line")?.textContent).toBe("正在检查...");
    await act(async () => refuse({ code: "updatePlatformUnsupported", message: "unsupported" }));
    await flush();
    expect(q("update-line")?.textContent).toBe("当前平台不支持应用内更新");
    expect(q("update-check")?.textContent).toBe("检查更新");
    expect(q("update-check")).toHaveProperty("disabled", false);
    expect(q("update-card")).toBeNull();
  });

  it("the check-only form has no settings", async () => {
    await mount({}, "checkOnly");
    expect(q("update-check-part")).not.toBeNull();
    expect(q("update-settings-part")).toBeNull();
  });
});

describe("settings part", () => {
  const options = (id: string) => [...q(id)!.querySelectorAll('[role="radio"]')].map((b) => [b.textContent, b.getAttribute("aria-checked")]);
  const saved = () => calls("update_settings_save").map((c) => (c.args as { settings: UpdateSettings }).settings);

  it("a 12 hour interval adds its own option first; 每周 saves 168 and turns checks on", async () => {
    await mount({ update_settings_get: () => ({ ...SETTINGS, checkIntervalHours: 12, autoCheck: false }) }, "settingsOnly");
    expect(q("update-check-part")).toBeNull();
    expect(byText(document.body, "更新设置")).toBeDefined();
    expect(options("update-interval")).toEqual([
      ["12 小时", "true"],
      ["每天", "false"],
      ["每周", "false"],
    ]);
    act(() => byText(q("update-interval")!, "每周")!.click());
    await flush();
    expect(saved()).toEqual([{ ...SETTINGS, checkIntervalHours: 168, autoCheck: true }]);
    expect(options("update-interval")).toEqual([
      ["每天", "false"],
      ["每周", "true"],
    ]);
  });

  it("the source and the switches save the whole record with one field changed", async () => {
    await mount({}, "settingsOnly");
    expect(options("update-download-source")).toEqual([
      ["GitHub", "true"],
      ["Mirror酱", "false"],
    ]);
    act(() => byText(q("update-download-source")!, "Mirror酱")!.click());
    await flush();
    await click("update-auto-download");
    expect(saved()).toEqual([
      { ...SETTINGS, downloadSourcePreference: "mirrorChyanFirst" },
      { ...SETTINGS, downloadSourcePreference: "mirrorChyanFirst", autoDownload: true },
    ]);
  });

  it("nothing is saved before the settings are loaded", async () => {
    await mount({ update_settings_get: () => new Promise(() => {}) }, "settingsOnly");
    expect(q("update-settings-part")?.textContent).toContain("正在读取更新设置...");
    expect(q("update-auto-check")).toBeNull();
  });

  describe("access key", () => {
    const type = (text: string) =>
      act(() => {
        const input = q("update-cdk") as HTMLInputElement;
        const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
        setter.call(input, text);
        input.dispatchEvent(new Event("input", { bubbles: true }));
      });
    const sets = () => calls("update_mirror_chyan_cdk_set").map((c) => c.args);

    it("a stored key is read once, shown masked and revealed on request", async () => {
      await mount(
        {
          update_settings_get: () => ({ ...SETTINGS, hasMirrorChyanCdk: true }),
          update_mirror_chyan_cdk_get: () => "stored-key",
        },
        "settingsOnly",
      );
      const input = q("update-cdk") as HTMLInputElement;
      expect(input.value).toBe("stored-key");
      expect(input.type).toBe("password");
      expect(q("update-cdk-toggle")?.title).toBe("显示 CDK");
      await click("update-cdk-toggle");
      expect((q("update-cdk") as HTMLInputElement).type).toBe("text");
      expect(q("update-cdk-toggle")?.title).toBe("隐藏 CDK");
      expect(calls("update_mirror_chyan_cdk_get")).toHaveLength(1);
    });

    it("is saved 600 ms after the last edit, trimmed, and not again when unchanged", async () => {
      await mount({ update_mirror_chyan_cdk_set: () => null }, "settingsOnly");
      expect(q("update-cdk-toggle")).toHaveProperty("disabled", true);
      vi.useFakeTimers();
      type(" abc");
      await act(async () => vi.advanceTimersByTimeAsync(400));
      type(" abcd ");
      await act(async () => vi.advanceTimersByTimeAsync(599));
      expect(sets()).toEqual([]);
      await act(async () => vi.advanceTimersByTimeAsync(1));
      expect(sets()).toEqual([{ cdk: "abcd" }]);
      type("abcd");
      await act(async () => vi.advanceTimersByTimeAsync(600));
      type("");
      await act(async () => vi.advanceTimersByTimeAsync(600));
      expect(sets()).toEqual([{ cdk: "abcd" }]);
    });

    it("typed moments before closing is saved once, at once", async () => {
      await mount({ update_mirror_chyan_cdk_set: () => null }, "settingsOnly");
      vi.useFakeTimers();
      type("quick-key");
      await act(async () => vi.advanceTimersByTimeAsync(100));
      view!.unmount();
      view = undefined;
      expect(sets()).toEqual([{ cdk: "quick-key" }]);
      await act(async () => vi.advanceTimersByTimeAsync(1000));
      expect(sets()).toEqual([{ cdk: "quick-key" }]);
    });
  });
});
