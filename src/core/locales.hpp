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

// The product's name in the language: the application name the page asks
// for, the tray tooltip and the main window's title.
std::string_view product_name(Locale locale);

// Titles of the quick-note and pinned-note windows.
std::string_view notepad_title(Locale locale);
std::string_view tile_title(Locale locale);

// The main line of the message shown when the start ends on a failure.
std::string_view start_failed_text(Locale locale);

}  // namespace locales
