import { act } from "react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { ISSUES_URL } from "../app/links";
import { I18nextProvider, i18n, initI18n } from "../i18n";
import { installFakeBridge, type FakeBridge } from "../testing/fakeBridge";
import { byTestId as q, byText, flush, render, type Rendered } from "../testing/render";
import AboutPanel from "./AboutPanel";
import { tipPieces, TIPS, tipsFor } from "./tips";

beforeAll(() => initI18n("zh-CN"));

let bridge: FakeBridge;
let view: Rendered | undefined;
afterEach(async () => {
  view?.unmount();
  view = undefined;
  bridge?.remove();
  vi.restoreAllMocks();
  await i18n.changeLanguage("zh-CN");
});

async function mount(onClose = () => {}) {
  bridge = installFakeBridge({
    "plugin:app|version": () => "1.0.4",
    update_status: () => ({ status: "idle", currentVersion: "1.2.0" }),
    update_settings_get: () => ({ autoCheck: false, channel: "stable" }),
    "plugin:opener|open_url": () => null,
  });
  view = render(
    <I18nextProvider i18n={i18n}>
      <AboutPanel onClose={onClose} />
    </I18nextProvider>,
  );
  await flush();
  await flush();
}

const opened = () => bridge.calls.filter((c) => c.cmd === "plugin:opener|open_url").map((c) => (c.args as { url: string }).url);

describe("AboutPanel", () => {
  it("shows the product, the application version and the check-only update section", async () => {
    await mount();
    expect(q("about-name")?.textContent).toBe("青简");
    expect(q("about-version")?.textContent).toBe("版本：v1.0.4");
    expect(q("update-section")?.dataset.form).toBe("checkOnly");
    expect(q("update-line")?.textContent).toBe("当前版本：1.2.0");
    expect(q("update-settings-part")).toBeNull();
  });

  it("opens its links through the opener and closes through its button", async () => {
    const onClose = vi.fn();
    await mount(onClose);
    act(() => q("about-feedback")!.click());
    act(() => byText(q("about-contributors")!, "tamsel-quirepad")!.closest("button")!.click());
    await flush();
    expect(opened()).toEqual([ISSUES_URL, "https://github.com/tamsel-quirepad"]);
    act(() => q("about-close")!.click());
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("draws its tip from the language in force, with links as buttons", async () => {
    vi.spyOn(Math, "random").mockReturnValue(0);
    await mount();
    expect(q("about-tip")?.textContent).toBe(`您知道吗：${tipPieces(TIPS["zh-CN"][0]).map((p) => p.text).join("")}`);
    act(() => q("about-tip-text")!.querySelector("button")!.click());
    await flush();
    expect(opened()).toEqual(["https://mirrorchyan.com/"]);
    await act(async () => {
      await i18n.changeLanguage("en-US");
    });
    expect(q("about-tip")?.textContent).toMatch(/^Tip:When GitHub is slow to reach/);
    expect(q("about-version")?.textContent).toBe("Version: v1.0.4");
  });
});

describe("tips", () => {
  it("every language has seven, and an unknown one gets the simplified tips", () => {
    for (const list of Object.values(TIPS)) expect(list).toHaveLength(7);
    expect(tipsFor("fr-FR")).toBe(TIPS["zh-CN"]);
  });

  it.each([
    ["plain text", "按 Ctrl+N", [{ text: "按 Ctrl+N" }]],
    [
      "a link in the middle",
      "去 [站点](https://a.example/x) 看看",
      [{ text: "去 " }, { text: "站点", url: "https://a.example/x" }, { text: " 看看" }],
    ],
    ["brackets without an address stay text", "[a] (b c)", [{ text: "[a] (b c)" }]],
  ])("%s", (_name, tip, pieces) => {
    expect(tipPieces(tip)).toEqual(pieces);
  });
});
