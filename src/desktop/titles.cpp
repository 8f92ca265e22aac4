/*
 * Renames open windows by the kind their label shows; when a call fails, windows renamed before it
 * keep the new title.
 */
#include "desktop/titles.hpp"

#include <string>

#include "desktop/labels.hpp"

namespace desktop {

core::Status retitle_windows(Host& host, locales::Locale locale) {
  const std::string main(kMainLabel);
  // A missing main window is no error: the others are still retitled.
  if (host.has_window(main)) QP_TRY(host.set_title(main, std::string(locales::product_name(locale))));
  for (const auto& label : host.window_labels()) {
    if (is_notepad_label(label)) QP_TRY(host.set_title(label, std::string(locales::notepad_title(locale))));
    else if (is_tile_label(label)) QP_TRY(host.set_title(label, std::string(locales::tile_title(locale))));
  }
  return {};
}

}  // namespace desktop
