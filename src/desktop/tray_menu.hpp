#pragma once

// The tray's texts in the three interface languages, and its menu as it is
// built from the configuration and the autostart entry.

#include "core/locales.hpp"
#include "framework/tray.hpp"

namespace desktop {

inline constexpr const char* kTrayId = "main-tray";

// Top to bottom: open the main window, quick note, close to tray (checked
// as configured), launch on startup (checked when the entry is enabled),
// a separator, quit.
framework::TrayMenu tray_menu_items(locales::Locale locale, bool close_to_tray, bool autostart);

}  // namespace desktop
