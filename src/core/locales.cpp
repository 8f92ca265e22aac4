#include "core/locales.hpp"

#include "core/text.hpp"

namespace locales {

Locale Locale::from_tag(std::string_view tag) {
  const std::string t = core::ascii_lower(core::trim_unicode(tag));
  if (t == "en" || t == "en-us") return {Language::English};
  if (t == "zh-hk" || t == "zh-tw" || t == "zh-hant") return {Language::TraditionalChinese};
  return {Language::SimplifiedChinese};
}

}  // namespace locales
