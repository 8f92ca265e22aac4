#pragma once

#include <optional>
#include <string>
#include <utility>

#include "core/result.hpp"
#include "desktop/geometry.hpp"
#include "desktop/shortcut_bindings.hpp"
#include "framework/interfaces.hpp"

namespace services::notes {
struct AppConfig;
}
namespace updater {
class UpdaterState;
namespace commands {
class UpdateHost;
}
}  // namespace updater

namespace app {

// What the command handlers need of the desktop shell. The real shell
// implements it; until it exists, and in tests, stand-ins do.
class DesktopShell {
 public:
  virtual ~DesktopShell() = default;
  // Registers both global shortcuts of `config`; with `unregister_all` every
  // shortcut of ours is removed first. Fails with the shell's own record
  // (for example "duplicateShortcut") or a "desktopConfig" one.
  virtual core::Status install_global_shortcut_bindings(const services::notes::AppConfig& config,
                                                        bool unregister_all) = 0;
  virtual core::Status apply_autostart(bool enabled) = 0;
  // Tray texts and check marks after a configuration change.
  virtual core::Status refresh_shell_state(const services::notes::AppConfig& config) = 0;
  // The file named on the command line at start-up, once.
  virtual std::optional<std::string> take_startup_file() = 0;
  // Whether a shortcut text can be used; every outcome is an answer.
  virtual desktop::ShortcutCheckResult check_global_shortcut(const std::string& text) = 0;
  // No shortcut of ours is grabbed between start and stop, so the keys
  // reach the page that records them.
  virtual core::Status start_shortcut_recording() = 0;
  virtual core::Status stop_shortcut_recording() = 0;

  // Window commands; called on workers. Each answers the window's label,
  // or the record of the window operation that failed.
  virtual core::Result<std::string> open_notepad_window(const std::optional<std::string>& note_id,
                                                        const std::optional<desktop::WindowBounds>& bounds) = 0;
  virtual core::Status recycle_notepad_window(const std::string& label) = 0;
  virtual core::Result<std::string> open_tile_window(const std::string& note_id,
                                                     const std::optional<desktop::WindowBounds>& bounds) = 0;
  // True when the tile is now open, false when it was asked to close.
  virtual core::Result<bool> toggle_tile_window(const std::string& note_id,
                                                const std::optional<desktop::WindowBounds>& bounds) = 0;
  // Shows the main window and has it open the note.
  virtual core::Status open_note_in_editor(const std::string& note_id) = 0;
};

// Window geometry operations the window-drag command needs.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual core::Result<double> scale_factor(const std::string& label) = 0;
  // Outer position in physical pixels.
  virtual core::Result<std::pair<int, int>> outer_position(const std::string& label) = 0;
  virtual core::Status set_outer_position(const std::string& label, int x, int y) = 0;
  // Asks the window system for an interactive move, as if the title bar
  // had been grabbed.
  virtual core::Status start_move_drag(const std::string& label) = 0;
};

// Everything a handler may reach besides the store, which it opens itself.
struct AppContext {
  framework::EventSink& events;
  framework::AssetScope& assets;
  framework::Tasks& tasks;
  DesktopShell& desktop;
  WindowControl& windows;
  // Made by the setup hook before any command can arrive.
  updater::UpdaterState* updater = nullptr;
  updater::commands::UpdateHost* update_host = nullptr;
};

}  // namespace app
