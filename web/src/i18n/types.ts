import type { zhCN } from "./locales/zh-CN";

export type TranslationTree = typeof zhCN;

/** A tree of the same shape as the simplified one, every text present. */
export type CompleteTree<T = TranslationTree> = {
  [K in keyof T]: T[K] extends string ? string : CompleteTree<T[K]>;
};

/** A tree of the same shape as the simplified one, any text may be left out. */
export type PartialTree<T = TranslationTree> = {
  [K in keyof T]?: T[K] extends string ? string : PartialTree<T[K]>;
};

type Leaves<T, P extends string = ""> = {
  [K in keyof T & string]: T[K] extends string ? `${P}${K}` : Leaves<T[K], `${P}${K}.`>;
}[keyof T & string];

/** Every dotted key the resources hold. */
export type ResourceKey = Leaves<TranslationTree>;

/**
 * Keys the code looks up that have no entry in any tree: their default text
 * (always the simplified Chinese one) shows in every language.
 */
export type DefaultOnlyKey =
  | "settings.dataDir.confirmSubdir"
  | "settings.fontNotice"
  | "settings.shortcut.check"
  | "settings.shortcut.checkingShort"
  | "settings.update.installValidatedTest";

export type TranslationKey = ResourceKey | DefaultOnlyKey;

/** Placeholder values for "{{name}}" in a text. */
export type TranslationValues = Record<string, string | number>;

/**
 * The page's lookup: the key, the simplified Chinese text (shown when the key
 * is missing from the resources), then the placeholder values.
 */
export type Translate = (key: TranslationKey, defaultValue: string, values?: TranslationValues) => string;
