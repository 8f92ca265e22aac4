#include "core/locales.hpp"

#include "core/text.hpp"

namespace locales {

Locale Locale::from_tag(std::string_view tag) {
  const std::string t = core::ascii_lower(core::trim_unicode(tag));
  if (t == "en" || t == "en-us") return {Language::English};
  if (t == "zh-hk" || t == "zh-tw" || t == "zh-hant") return {Language::TraditionalChinese};
  return {Language::SimplifiedChinese};
}

namespace {

struct Texts {
  std::string_view product, notepad, tile, start_failed;
};

const Texts& texts(Locale locale) {
  static constexpr Texts kSimplified{"青简", "青简便签", "青简磁贴", "青简无法启动"};
  static constexpr Texts kEnglish{"Tamsel Quirepad", "Tamsel Quirepad Quick Note", "Tamsel Quirepad Pin Mode",
                                     "Tamsel Quirepad could not start"};
  static constexpr Texts kTraditional{"青簡", "青簡便箋", "青簡磁貼", "青簡無法啟動"};
  switch (locale.language) {
    case Language::English: return kEnglish;
    case Language::TraditionalChinese: return kTraditional;
    case Language::SimplifiedChinese: break;
  }
  return kSimplified;
}

}  // namespace

std::string_view product_name(Locale locale) { return texts(locale).product; }
std::string_view notepad_title(Locale locale) { return texts(locale).notepad; }
std::string_view tile_title(Locale locale) { return texts(locale).tile; }
std::string_view start_failed_text(Locale locale) { return texts(locale).start_failed; }

}  // namespace locales
