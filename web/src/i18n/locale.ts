export type Locale = "zh-CN" | "en-US" | "zh-HK";

export const FALLBACK_LOCALE: Locale = "zh-CN";

/** The language selector's options, in the order they are offered. */
export const SUPPORTED_LOCALES = [
  { value: "zh-CN", labelKey: "settings.locale.zhCN", defaultLabel: "简体中文" },
  { value: "en-US", labelKey: "settings.locale.enUS", defaultLabel: "English" },
  { value: "zh-HK", labelKey: "settings.locale.zhHK", defaultLabel: "繁體中文" },
] as const satisfies readonly { value: Locale; labelKey: string; defaultLabel: string }[];

const LOCALES: readonly string[] = SUPPORTED_LOCALES.map((l) => l.value);

const ALIASES: Record<string, Locale> = {
  en: "en-US",
  "en-us": "en-US",
  zh: "zh-CN",
  "zh-cn": "zh-CN",
  "zh-hans": "zh-CN",
  "zh-sg": "zh-CN",
  "zh-hant": "zh-HK",
  "zh-hk": "zh-HK",
  "zh-mo": "zh-HK",
  "zh-tw": "zh-HK",
};

function canonical(tag: string): string {
  try {
    return Intl.getCanonicalLocales(tag)[0] ?? tag;
  } catch {
    return tag;
  }
}

/** One tag to one of the three locales, or null when none fits. */
export function resolveLocaleTag(tag: string | null | undefined): Locale | null {
  if (typeof tag !== "string" || tag.trim() === "") return null;
  const form = canonical(tag.trim());
  if (LOCALES.includes(form)) return form as Locale;
  // Longest prefix first, so "zh-Hant-TW" finds "zh-hant" before "zh".
  const parts = form.toLowerCase().split("-");
  for (let n = parts.length; n > 0; n--) {
    const hit = ALIASES[parts.slice(0, n).join("-")];
    if (hit) return hit;
  }
  return null;
}

function systemTag(): string | undefined {
  return typeof navigator === "undefined" ? undefined : navigator.language;
}

/** The configured tag, else the system's language, else simplified Chinese. */
export function chooseLocale(configured: string | null | undefined, system: string | null | undefined = systemTag()): Locale {
  return resolveLocaleTag(configured) ?? resolveLocaleTag(system) ?? FALLBACK_LOCALE;
}
