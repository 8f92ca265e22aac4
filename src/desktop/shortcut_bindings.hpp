#pragma once

// Which accelerator stands for which shortcut action, how both configured
// shortcuts are installed, and the check and recording the settings panel
// drives.

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "framework/global_shortcuts.hpp"

namespace services::notes {
struct AppConfig;
}

namespace desktop {

enum class ShortcutAction { NewNotepad, ToggleVisibility };

// The accelerators registered for the two actions; absent when unbound.
class ShortcutBindings {
 public:
  void set(std::optional<framework::Accelerator> global, std::optional<framework::Accelerator> toggle_visibility);
  // Every accelerator that is not the visibility shortcut opens a notepad.
  ShortcutAction action_for(const framework::Accelerator& accelerator) const;
  std::optional<framework::Accelerator> global() const;
  std::optional<framework::Accelerator> toggle_visibility() const;

 private:
  mutable std::mutex mu_;
  std::optional<framework::Accelerator> global_, toggle_visibility_;
};

// Failures of a desktop facility travel as this code with the facility's
// own text as message; our own records keep their codes.
inline constexpr std::string_view kFacilityErrorCode = "desktopConfig";
core::AppError facility_error(const core::AppError& raw);
// The text a failure shows: the facility's own text, or code ": " message.
std::string error_text(const core::AppError& error);

// Checks both texts of `config` first (nothing changes when one is refused
// or both name the same combination), then registers them, the old ones
// released first when `replace_existing`; records them in `bindings` (when
// given) only when all went well.
core::Status install_global_shortcut_bindings(framework::GlobalShortcuts& facility, ShortcutBindings* bindings,
                                              const services::notes::AppConfig& config, bool replace_existing);

struct ShortcutCheckResult {
  bool available = false;
  std::string conflict_type;  // "invalid", "current", "none", "registered", "unknown"
  std::string message;

  nlohmann::ordered_json to_json() const;
  bool operator==(const ShortcutCheckResult&) const = default;
};

// Whether `text` can be used: it parses, it is ours already, or the desktop
// lets us register it for a moment.
ShortcutCheckResult check_global_shortcut(framework::GlobalShortcuts& facility, const std::string& text);

// While the page records keys, none of our shortcuts is grabbed.
core::Status start_shortcut_recording(framework::GlobalShortcuts& facility);
// Registers the stored configuration's shortcuts again; a refused
// registration is only reported on standard error.
core::Status stop_shortcut_recording(framework::GlobalShortcuts& facility, ShortcutBindings* bindings,
                                     const std::function<core::Result<services::notes::AppConfig>()>& load_config);

}  // namespace desktop
