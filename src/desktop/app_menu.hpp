#pragma once

// The application menu's About item. No application menu is built on
// Linux, but every menu event passes here, the tray's too, which are
// ignored.

#include <string>

#include "core/result.hpp"
#include "desktop/host.hpp"

namespace desktop {

inline constexpr const char* kAboutMenuId = "macos-about";

// For "macos-about": shows the main window and opens its About panel (at
// once when the window existed, 300 ms later when it had to be built).
core::Status handle_app_menu_event(Host& host, const std::string& id);

}  // namespace desktop
