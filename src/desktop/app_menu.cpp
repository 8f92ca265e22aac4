#include "desktop/app_menu.hpp"

#include <chrono>

#include "desktop/labels.hpp"
#include "desktop/windows.hpp"

namespace desktop {

core::Status handle_app_menu_event(Host& host, const std::string& id) {
  if (id != kAboutMenuId) return {};
  const bool existed = host.has_window(std::string(kMainLabel));
  QP_TRY(show_main_window(host));
  if (existed) {
    host.emit("open-about-panel", nullptr);
  } else {
    // A page just built needs a moment before it listens.
    host.post_after(std::chrono::milliseconds(300), [&host] { host.emit("open-about-panel", nullptr); });
  }
  return {};
}

}  // namespace desktop
