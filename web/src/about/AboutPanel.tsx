import { useEffect, useMemo, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { ISSUES_URL, isWebAddress, LICENSE_URL, profileUrl, REPOSITORY_URL } from "../app/links";
import { getAppVersion, openUrl } from "../bridge";
import { useT } from "../i18n";
import { PanelHead, type AboutPanelProps } from "../main/panels";
import { Svg } from "../ui/icons";
import { UpdateSettingsSection } from "../update";
import { avatarDataUrl, CONTRIBUTORS } from "./contributors";
import { tipPieces, tipsFor } from "./tips";

// The same in every language.
const LEGAL_NOTICE = ["© 2026 The Tamsel Quirepad contributors", "Released under the MIT License"];

const open = (url: string) => {
  if (isWebAddress(url)) void openUrl(url).catch((e) => console.error("failed to open link", e));
};

const ArrowIcon = ({ size = 11 }: { size?: number }) => (
  <Svg size={size}>
    <path d="M7 17 17 7M8 7h9v9" />
  </Svg>
);
const GithubIcon = () => (
  <Svg size={15}>
    <path d="M9 19c-4.3 1.4-4.3-2.5-6-3m12 5v-3.5c0-1 .1-1.4-.5-2 2.8-.3 5.5-1.4 5.5-6a4.6 4.6 0 0 0-1.3-3.2 4.2 4.2 0 0 0-.1-3.2s-1.1-.3-3.5 1.3a12.3 12.3 0 0 0-6.2 0C6.5 2.8 5.4 3.1 5.4 3.1a4.2 4.2 0 0 0-.1 3.2A4.6 4.6 0 0 0 4 9.5c0 4.6 2.7 5.7 5.5 6-.6.6-.6 1.2-.5 2V21" />
  </Svg>
);
const FeedbackIcon = () => (
  <Svg size={15}>
    <path d="M21 15a2 2 0 0 1-2 2H7l-4 4V5a2 2 0 0 1 2-2h14a2 2 0 0 1 2 2z" />
  </Svg>
);
const LicenseIcon = () => (
  <Svg size={15}>
    <path d="M14 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V8z" />
    <path d="M14 2v6h6M8 13h8M8 17h5" />
  </Svg>
);

function LinkRow({ icon, label, url, testId }: { icon: ReactNode; label: string; url: string; testId: string }) {
  return (
    <button
      type="button"
      data-testid={testId}
      onClick={() => open(url)}
      className="flex h-9 w-full items-center gap-2.5 rounded-lg px-2.5 text-[12.5px] text-ink-soft transition-colors hover:bg-paper-warm hover:text-bamboo"
    >
      <span className="text-ink-faint">{icon}</span>
      <span className="flex-1 text-left">{label}</span>
      <span className="text-ink-ghost">
        <ArrowIcon />
      </span>
    </button>
  );
}

/** One tip, scrolling sideways when it is wider than its bar. */
function TipBar() {
  const t = useT();
  const { i18n } = useTranslation();
  const language = i18n.language;
  const tip = useMemo(() => {
    const tips = tipsFor(language);
    return tips[Math.floor(Math.random() * tips.length)];
  }, [language]);
  const bar = useRef<HTMLDivElement | null>(null);
  const line = useRef<HTMLSpanElement | null>(null);
  const [overflow, setOverflow] = useState(0);

  useEffect(() => {
    setOverflow(0);
    const frame = requestAnimationFrame(() => {
      const d = (line.current?.scrollWidth ?? 0) - (bar.current?.clientWidth ?? 0);
      setOverflow(d > 0 ? d : 0);
    });
    return () => cancelAnimationFrame(frame);
  }, [tip]);

  return (
    <div className="flex h-7 shrink-0 items-center gap-1 border-t border-paper-deep/40 px-4 text-[11px] text-ink-faint" data-testid="about-tip">
      <span className="shrink-0 text-bamboo">{t("about.tipPrefix", "您知道吗：")}</span>
      <div ref={bar} className="min-w-0 flex-1 overflow-hidden whitespace-nowrap">
        <span
          ref={line}
          data-testid="about-tip-text"
          className={`inline-block ${overflow > 0 ? "animate-tip-marquee" : ""}`}
          style={overflow > 0 ? ({ "--tip-scroll-offset": `${-overflow}px` } as CSSProperties) : undefined}
        >
          {tipPieces(tip).map((p, i) =>
            "url" in p ? (
              <button key={i} type="button" onClick={() => open(p.url)} className="inline-flex items-center gap-0.5 text-bamboo hover:underline">
                {p.text}
                <ArrowIcon size={9} />
              </button>
            ) : (
              <span key={i}>{p.text}</span>
            ),
          )}
        </span>
      </div>
    </div>
  );
}

/** The product, its version, the update check, links and contributors. */
export default function AboutPanel({ onClose }: AboutPanelProps) {
  const t = useT();
  const [version, setVersion] = useState<string | null>(null);

  useEffect(() => {
    let alive = true;
    getAppVersion().then(
      (v) => alive && typeof v === "string" && setVersion(v),
      (e) => console.error("failed to read the application version", e),
    );
    return () => {
      alive = false;
    };
  }, []);

  return (
    <div className="flex h-full flex-col" data-testid="about-panel">
      <PanelHead
        title={t("about.title", "关于")}
        closeLabel={t("about.closeTitle", "关闭关于")}
        onClose={onClose}
        closeTestId="about-close"
      />
      <div className="min-h-0 flex-1 overflow-y-auto px-4 py-5">
        <div className="flex flex-col gap-1.5 pb-5" data-testid="about-product">
          <h1 className="font-serif text-[20px] text-ink" data-testid="about-name">
            {t("about.productName", "青简")}
          </h1>
          <p className="text-[12px] text-ink-soft">{t("about.summary", "轻量、优雅、现代化的本地便签工具")}</p>
          <p className="text-[10.5px] leading-relaxed text-ink-ghost">
            {LEGAL_NOTICE[0]}
            <br />
            {LEGAL_NOTICE[1]}
          </p>
          {version !== null && (
            <p className="font-mono text-[11px] text-ink-faint" data-testid="about-version">
              {t("about.version", "版本：v{{version}}", { version })}
            </p>
          )}
        </div>
        <div className="border-t border-paper-deep/40 py-4">
          <UpdateSettingsSection form="checkOnly" />
        </div>
        <div className="flex flex-col gap-0.5 border-t border-paper-deep/40 py-3" data-testid="about-links">
          <LinkRow testId="about-github" icon={<GithubIcon />} label={t("about.github", "GitHub")} url={REPOSITORY_URL} />
          <LinkRow testId="about-feedback" icon={<FeedbackIcon />} label={t("about.feedback", "反馈问题")} url={ISSUES_URL} />
          <LinkRow testId="about-license" icon={<LicenseIcon />} label={t("about.license", "许可证")} url={LICENSE_URL} />
        </div>
        <div className="border-t border-paper-deep/40 pt-4" data-testid="about-contributors">
          <h3 className="pb-2 text-[12px] text-ink-faint">{t("about.contributors", "贡献者")}</h3>
          <div className="flex flex-wrap gap-2">
            {CONTRIBUTORS.map((account) => (
              <button
                key={account}
                type="button"
                title={account}
                onClick={() => open(profileUrl(account))}
                className="flex items-center gap-1.5 rounded-full bg-paper-warm/70 py-0.5 pr-2.5 pl-0.5 text-[11.5px] text-ink-soft hover:text-bamboo"
              >
                <img src={avatarDataUrl(account)} alt="" width={24} height={24} className="h-6 w-6 rounded-full" />
                {account}
              </button>
            ))}
          </div>
        </div>
      </div>
      <TipBar />
    </div>
  );
}
