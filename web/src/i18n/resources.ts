import { enUS } from "./locales/en-US";
import { zhCN } from "./locales/zh-CN";
import { zhHK } from "./locales/zh-HK";

type Tree = { [key: string]: string | Tree };

// Objects merge key by key; a text of the upper tree replaces the lower one.
export function deepMerge(base: Tree, over: Tree): Tree {
  const out: Tree = { ...base };
  for (const [key, value] of Object.entries(over)) {
    const lower = out[key];
    out[key] =
      typeof value === "object" && value !== null && typeof lower === "object" && lower !== null
        ? deepMerge(lower, value)
        : value;
  }
  return out;
}

// Each locale gets the simplified tree underneath it, so a missing key shows
// the simplified text instead of the raw key.
export const resources = {
  "zh-CN": { translation: zhCN as Tree },
  "en-US": { translation: deepMerge(zhCN as Tree, enUS as Tree) },
  "zh-HK": { translation: deepMerge(zhCN as Tree, zhHK as Tree) },
};
