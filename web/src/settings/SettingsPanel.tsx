import type { ReactNode } from "react";
import type { AppConfig } from "../app/config";
import { SUPPORTED_LOCALES, useT, type TranslationKey } from "../i18n";
import { PanelHead, type SettingsPanelProps } from "../main/panels";
import { applyTheme, SegmentedControl, Switch, watchSystemTheme } from "../ui";
import { UpdateSettingsSection } from "../update";
import { BackgroundRow } from "./BackgroundRow";
import { ShortcutField } from "./ShortcutField";
import { SmallButton } from "./SmallButton";
import { TileColorField } from "./TileColorField";

type FlagKey = {
  [K in keyof AppConfig]-?: NonNullable<AppConfig[K]> extends boolean ? K : never;
}[keyof AppConfig];
type NumberKey = {
  [K in keyof AppConfig]-?: NonNullable<AppConfig[K]> extends number ? K : never;
}[keyof AppConfig];

interface FlagRow {
  key: FlagKey;
  label: [TranslationKey, string];
  /** What the switch shows when the record lacks the key. */
  missing: boolean;
}

const FLAGS_MAIN: FlagRow[] = [
  { key: "closeToTray", label: ["settings.closeToTray", "关闭到托盘"], missing: false },
  { key: "autostart", label: ["settings.autostart", "开机自启"], missing: false },
  { key: "noteAutoSave", label: ["settings.autoSave.note", "自动保存笔记"], missing: false },
  { key: "noteSurfaceAutoSave", label: ["settings.autoSave.surface", "小窗笔记自动保存"], missing: false },
  { key: "externalFileAutoSave", label: ["settings.autoSave.externalFile", "外部文件自动保存"], missing: false },
  { key: "rememberSurfaceSize", label: ["settings.rememberSurfaceSize", "记住小窗尺寸"], missing: false },
  { key: "tileRenderMarkdown", label: ["settings.tileRenderMarkdown", "磁贴渲染 Markdown"], missing: false },
  { key: "tileDoubleClickToEdit", label: ["settings.tileDoubleClickToEdit", "双击磁贴进入编辑"], missing: false },
  { key: "tileSaveReturnsToPin", label: ["settings.tileSaveReturnsToPin", "保存后回到磁贴"], missing: false },
  { key: "renderHtmlMarkdown", label: ["settings.renderHtmlMarkdown", "允许 HTML 标签渲染"], missing: false },
  { key: "splitScrollSync", label: ["settings.splitScrollSync", "分栏同步滚动"], missing: true },
];

const FLAGS_SHELL: FlagRow[] = [
  { key: "tileCtrlClose", label: ["settings.tileCtrlClose", "Ctrl+右键快速关闭磁贴"], missing: false },
  { key: "openAtCursor", label: ["settings.openAtCursor", "快捷键打开时跟随鼠标位置"], missing: true },
];

interface SliderSpec {
  key: NumberKey;
  label: [TranslationKey, string];
  min: number;
  max: number;
  step: number;
  missing: number;
  shown: (v: number) => string;
}

const px = (v: number) => `${v}px`;
const percentOf = (v: number) => `${Math.round(v * 100)}%`;
const percent = (v: number) => `${v}%`;

const TEXT_SLIDERS: SliderSpec[] = [
  { key: "fontSize", label: ["settings.fontSize.editor", "编辑器字号"], min: 8, max: 30, step: 1, missing: 14, shown: px },
  { key: "surfaceFontSize", label: ["settings.fontSize.surface", "小窗/磁贴字号"], min: 8, max: 30, step: 1, missing: 14, shown: px },
  { key: "tabIndentSize", label: ["settings.tabIndentSize", "Tab 缩进宽度"], min: 1, max: 8, step: 1, missing: 2, shown: String },
];

const BACKGROUND_SLIDERS: SliderSpec[] = [
  { key: "backgroundDim", label: ["settings.background.dim", "遮罩"], min: 0, max: 1, step: 0.01, missing: 0.25, shown: percentOf },
  { key: "backgroundScale", label: ["settings.background.scale", "缩放"], min: 0.5, max: 2, step: 0.05, missing: 1, shown: percentOf },
  { key: "backgroundPositionX", label: ["settings.background.positionX", "横向"], min: 0, max: 100, step: 1, missing: 50, shown: percent },
  { key: "backgroundPositionY", label: ["settings.background.positionY", "纵向"], min: 0, max: 100, step: 1, missing: 50, shown: percent },
  { key: "backgroundBlur", label: ["settings.background.blur", "模糊"], min: 0, max: 20, step: 1, missing: 0, shown: px },
];

function Section({ children, testId }: { children: ReactNode; testId?: string }) {
  return (
    <section className="flex flex-col gap-1" data-testid={testId}>
      {children}
    </section>
  );
}

function LabelledRow({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="flex min-h-9 items-center justify-between gap-3">
      <span className="shrink-0 text-[12.5px] text-ink-soft">{label}</span>
      <div className="min-w-0 flex-1 max-w-[220px]">{children}</div>
    </div>
  );
}

function Slider({ spec, value, onChange }: { spec: SliderSpec; value: number | undefined; onChange: (v: number) => void }) {
  const t = useT();
  const v = typeof value === "number" && Number.isFinite(value) ? value : spec.missing;
  return (
    <label className="flex flex-col gap-1 py-1">
      <span className="flex items-center justify-between text-[12.5px] text-ink-soft">
        {t(...spec.label)}
        <span data-testid={`slider-${spec.key}-value`} className="font-mono text-[11px] text-ink-faint">
          {spec.shown(v)}
        </span>
      </span>
      <input
        type="range"
        data-testid={`slider-${spec.key}`}
        className="settings-range"
        min={spec.min}
        max={spec.max}
        step={spec.step}
        value={v}
        onChange={(e) => onChange(Number(e.target.value))}
      />
    </label>
  );
}

// The fonts the page's stacks name; none is shipped with the application.
const FONT_NOTICE =
  "Text is set in HarmonyOS Sans SC (by Huawei Device Co., Ltd., under the HarmonyOS Sans Fonts License Agreement) where it is installed; otherwise the system's own fonts, such as Noto Sans CJK, serve.";

/** The application's settings: every control hands the host the whole record with one key changed. */
export default function SettingsPanel({ config, onChange, onChooseDataDir, onClose }: SettingsPanelProps) {
  const t = useT();
  const put = <K extends keyof AppConfig>(key: K, value: AppConfig[K]) => onChange({ ...config, [key]: value });
  const flag = (row: FlagRow) => (
    <Switch
      key={row.key}
      label={t(...row.label)}
      checked={typeof config[row.key] === "boolean" ? config[row.key] === true : row.missing}
      onChange={(v) => put(row.key, v)}
      testId={`switch-${row.key}`}
    />
  );
  const slider = (spec: SliderSpec) => (
    <Slider key={spec.key} spec={spec} value={config[spec.key]} onChange={(v) => put(spec.key, v)} />
  );

  return (
    <div
      data-testid="settings-panel"
      className="flex h-full w-full flex-col bg-cloud/92"
    >
      <PanelHead
        title={t("settings.title", "应用设置")}
        closeLabel={t("settings.closeTitle", "关闭设置")}
        onClose={onClose}
        closeTestId="settings-close"
      />
      <div className="scrollbar-hidden flex min-h-0 flex-1 flex-col gap-5 overflow-y-auto p-4">
        <Section>
          <LabelledRow label={t("settings.theme.label", "主题")}>
            <SegmentedControl
              options={[
                { value: "light", label: t("settings.theme.light", "浅色") },
                { value: "dark", label: t("settings.theme.dark", "深色") },
                { value: "system", label: t("settings.theme.system", "跟随系统") },
              ]}
              value={config.theme}
              onChange={(theme) => {
                put("theme", theme);
                // This window follows at once, before the broadcast comes back.
                applyTheme(theme);
                watchSystemTheme(theme);
              }}
            />
          </LabelledRow>
          <div className="flex flex-col gap-1.5 py-1">
            <div className="flex items-center justify-between">
              <span className="text-[12.5px] text-ink-soft">{t("settings.dataDir", "数据目录")}</span>
              <SmallButton testId="data-dir-choose" onClick={onChooseDataDir}>
                {t("settings.selectFolder", "选择文件夹")}
              </SmallButton>
            </div>
            <span data-testid="data-dir" className="font-mono text-[11px] break-all text-ink-faint select-text">
              {config.dataDir ?? ""}
            </span>
          </div>
          <LabelledRow label={t("settings.locale.label", "语言")}>
            <SegmentedControl
              options={SUPPORTED_LOCALES.map((l) => ({ value: l.value, label: t(l.labelKey, l.defaultLabel) }))}
              value={config.locale}
              onChange={(locale) => put("locale", locale)}
            />
          </LabelledRow>
        </Section>

        <Section testId="settings-switches">{FLAGS_MAIN.map(flag)}</Section>

        <Section testId="settings-shell">
          {FLAGS_SHELL.map(flag)}
          <ShortcutField
            testId="shortcut-global"
            label={t("settings.quickNoteShortcut", "快捷记录快捷键")}
            value={config.globalShortcut ?? ""}
            onChange={(v) => put("globalShortcut", v)}
          />
          <ShortcutField
            testId="shortcut-visibility"
            label={t("settings.visibilityShortcut", "显示/隐藏窗口快捷键")}
            value={config.toggleVisibilityShortcut ?? ""}
            onChange={(v) => put("toggleVisibilityShortcut", v)}
          />
        </Section>

        <Section>{TEXT_SLIDERS.map(slider)}</Section>

        <Section>
          <LabelledRow label={t("settings.tileColor.label", "磁贴颜色")}>
            <SegmentedControl
              options={[
                { value: "system", label: t("settings.tileColor.followTheme", "跟随主题") },
                { value: "custom", label: t("settings.tileColor.custom", "自定义") },
              ]}
              value={config.tileColorMode}
              onChange={(mode) => put("tileColorMode", mode)}
            />
          </LabelledRow>
          {config.tileColorMode === "custom" && (
            <TileColorField value={config.tileColor} onChange={(c) => put("tileColor", c)} />
          )}
        </Section>

        <Section>
          <span className="text-[12.5px] text-ink-soft">{t("settings.background.label", "背景图片")}</span>
          <BackgroundRow path={config.backgroundImagePath} onChange={(p) => put("backgroundImagePath", p)} />
          <div className="py-1">
            <SegmentedControl
              options={[
                { value: "cover", label: t("settings.background.fit.cover", "填充") },
                { value: "contain", label: t("settings.background.fit.contain", "完整") },
                { value: "repeat", label: t("settings.background.fit.repeat", "平铺") },
              ]}
              value={config.backgroundFit ?? "cover"}
              onChange={(fit) => put("backgroundFit", fit)}
            />
          </div>
          {BACKGROUND_SLIDERS.map(slider)}
        </Section>

        <Section>
          <LabelledRow label={t("settings.defaultView.label", "默认视图")}>
            <SegmentedControl
              options={[
                { value: "edit", label: t("settings.defaultView.edit", "编辑") },
                { value: "split", label: t("settings.defaultView.split", "分栏") },
                { value: "preview", label: t("settings.defaultView.preview", "预览") },
              ]}
              value={config.defaultViewMode}
              onChange={(mode) => put("defaultViewMode", mode)}
            />
          </LabelledRow>
        </Section>

        <Section testId="settings-update">
          <UpdateSettingsSection form="settingsOnly" />
        </Section>

        <p data-testid="font-notice" className="text-[10px] leading-snug text-ink-ghost">
          {t("settings.fontNotice", FONT_NOTICE)}
        </p>
      </div>
    </div>
  );
}
