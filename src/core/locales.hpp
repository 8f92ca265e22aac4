#pragma once

#include <string_view>

namespace locales {

enum class Language { SimplifiedChinese, English, TraditionalChinese };

// One of the three interface languages, chosen from a language tag.
struct Locale {
  Language language = Language::SimplifiedChinese;

  // Trimmed and ASCII-lower-cased: "en"/"en-us" are English,
  // "zh-hk"/"zh-tw"/"zh-hant" traditional Chinese, anything else (the empty
  // tag too) simplified Chinese.
  static Locale from_tag(std::string_view tag);

  bool operator==(const Locale&) const = default;
};

}  // namespace locales
