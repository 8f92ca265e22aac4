/*
 * Checks how a language tag is mapped to one of three languages, and which product name and window
 * titles each language gives.
 */
#include "core/locales.hpp"

#include <gtest/gtest.h>

namespace {

using locales::Language;
using locales::Locale;

TEST(LocaleFromTag, MapsWholeTagsOnly) {
  // White space around the tag is dropped, Unicode kinds included, and case is ignored; what
  // remains must match as a whole. So "en-GB" and "en_US" are not shortened to "en", and a space
  // inside breaks the match. Any tag here that matches nothing, the empty one included, ends up as
  // Simplified Chinese.
  const struct {
    const char* tag;
    Language language;
  } cases[] = {
      {"en", Language::English},
      {"EN-US", Language::English},
      {"En-Us", Language::English},
      {"en-US\n", Language::English},
      {"zh-HK", Language::TraditionalChinese},
      {"ZH-TW", Language::TraditionalChinese},
      {"zh-Hant", Language::TraditionalChinese},
      {"\u00a0en\u00a0", Language::English},    // no-break spaces around
      {"\u3000zh-hk", Language::TraditionalChinese},  // ideographic space
      {"e\u00a0n", Language::SimplifiedChinese},  // such a space inside
      {"zh-CN", Language::SimplifiedChinese},
      {"zh", Language::SimplifiedChinese},
      {"zh-Hans", Language::SimplifiedChinese},
      {"en_US", Language::SimplifiedChinese},
      {"en-GB", Language::SimplifiedChinese},
      {"zh-MO", Language::SimplifiedChinese},
      {"fr", Language::SimplifiedChinese},
      {"", Language::SimplifiedChinese},
  };
  for (const auto& c : cases) EXPECT_EQ(Locale::from_tag(c.tag).language, c.language) << c.tag;
}

TEST(LocaleTexts, NameAndWindowTitlesPerLanguage) {
  const struct {
    Language language;
    const char *product, *notepad, *tile;
  } cases[] = {
      {Language::SimplifiedChinese, "青简", "青简便签", "青简磁贴"},
      {Language::English, "Tamsel Quirepad", "Tamsel Quirepad Quick Note", "Tamsel Quirepad Pin Mode"},
      {Language::TraditionalChinese, "青簡", "青簡便箋", "青簡磁貼"},
  };
  for (const auto& c : cases) {
    // The braces build a locale from the language alone.
    EXPECT_EQ(locales::product_name({c.language}), c.product);
    EXPECT_EQ(locales::notepad_title({c.language}), c.notepad);
    EXPECT_EQ(locales::tile_title({c.language}), c.tile);
  }
}

}  // namespace
