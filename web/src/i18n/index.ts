import i18next, { type i18n as I18n } from "i18next";
import { useCallback } from "react";
import { I18nextProvider, initReactI18next, useTranslation } from "react-i18next";
import { chooseLocale, FALLBACK_LOCALE, SUPPORTED_LOCALES } from "./locale";
import { resources } from "./resources";
import type { Translate, TranslationKey, TranslationValues } from "./types";

export { chooseLocale, FALLBACK_LOCALE, resolveLocaleTag, SUPPORTED_LOCALES, type Locale } from "./locale";
export { errorCode, errorText } from "./errorText";
export type { Translate, TranslationKey, TranslationValues } from "./types";

/** The page's one translation layer. */
export const i18n: I18n = i18next.createInstance();
export { I18nextProvider };

let ready: Promise<I18n> | null = null;

/** Sets the layer up once per page; later calls get the same readiness. */
export function initI18n(configuredTag?: string | null): Promise<I18n> {
  if (!ready) {
    ready = i18n
      .use(initReactI18next)
      .init({
        resources,
        lng: chooseLocale(configuredTag),
        fallbackLng: FALLBACK_LOCALE,
        supportedLngs: SUPPORTED_LOCALES.map((l) => l.value),
        ns: ["translation"],
        defaultNS: "translation",
        interpolation: { escapeValue: false },
        // A blank text falls back instead of showing nothing.
        returnEmptyString: false,
        returnNull: false,
      })
      .then(() => i18n);
  }
  return ready;
}

/** Follows a configured tag; switches only when the language really changes. */
export async function changeLanguage(configuredTag: string | null | undefined): Promise<void> {
  if (!i18n.isInitialized) {
    await initI18n(configuredTag);
    return;
  }
  const next = chooseLocale(configuredTag);
  if (i18n.resolvedLanguage !== next && i18n.language !== next) {
    await i18n.changeLanguage(next);
  }
}

/** A lookup outside React, in the language in force. */
export const translate: Translate = (key, defaultValue, values) =>
  i18n.t(key, { ...values, defaultValue }) as string;

/** The lookup for components; they re-render when the language changes. */
export function useT(): Translate {
  const { t } = useTranslation();
  return useCallback(
    (key: TranslationKey, defaultValue: string, values?: TranslationValues) =>
      t(key, { ...values, defaultValue }) as string,
    [t],
  );
}
