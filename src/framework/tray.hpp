#pragma once

// The icon in the desktop's notification area and its menu. The description
// types need no display; the implementation (gtk/tray.cpp) publishes a
// StatusNotifierItem through libayatana-appindicator.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "framework/app_context.hpp"

namespace framework {

struct TrayMenuItem {
  enum Kind { Plain, Check, Separator };
  Kind kind = Plain;
  std::string id;
  std::string label;
  bool checked = false;  // Check only
};
using TrayMenu = std::vector<TrayMenuItem>;

class Tray {
 public:
  // Called on the main thread with the id of the chosen entry.
  using MenuHandler = std::function<void(const std::string& id)>;

  virtual ~Tray() = default;
  virtual const std::string& id() const = 0;
  // Replaces the whole menu. A check entry shows the state it was built
  // with until the next replacement, whatever the click did to it, so a
  // toggle whose action failed never shows a state that is not true.
  virtual core::Status set_menu(const TrayMenu& menu) = 0;
  virtual core::Status set_tooltip(const std::string& text) = 0;
};

struct TraySpec {
  std::string id;
  Icon icon;
  std::string tooltip;
  TrayMenu menu;
  Tray::MenuHandler on_menu;
};

// Shows the item at once when a StatusNotifierWatcher runs on the session
// bus, else as soon as one appears; having none yet is not a failure.
core::Result<std::unique_ptr<Tray>> create_tray(const TraySpec& spec);

}  // namespace framework
