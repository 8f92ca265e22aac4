#pragma once

// The desktop shell around the windows: the autostart entry, the two
// global shortcuts and what they do, the tray icon with its menu, and a
// later launch handed over to this one. One per application, registered
// as shared state at set-up; every operation runs on the main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/locales.hpp"
#include "core/result.hpp"
#include "desktop/shortcut_bindings.hpp"
#include "framework/autostart.hpp"
#include "framework/global_shortcuts.hpp"
#include "framework/plugins.hpp"
#include "framework/tray.hpp"

namespace framework {
class Application;
}
namespace services::notes {
struct AppConfig;
}

namespace desktop {

class RuntimeState;

class Shell {
 public:
  explicit Shell(framework::Application& app);

  // The autostart entry starts this executable with the launch arguments.
  core::Status register_autostart(std::vector<std::string> launch_args);
  // X11 grabs whose presses go to the shortcut actions.
  core::Status register_global_shortcuts();
  // The entry follows the configuration; failures are only reported.
  void sync_autostart();
  // Registers the configured shortcuts; a failure is reported on standard
  // error and to the main page, also when it listens only later.
  void install_configured_shortcuts();
  // Needs a readable configuration; a tray with no host yet is no failure.
  core::Status setup_tray();

  core::Status apply_autostart(bool enabled);
  core::Status install_global_shortcut_bindings(const services::notes::AppConfig& config, bool replace_existing);
  // Window titles, tray menu (with the marks' true state) and tooltip.
  core::Status refresh_shell_state(const services::notes::AppConfig& config);
  core::Status handle_tray_menu_event(const std::string& id);

  ShortcutCheckResult check_global_shortcut(const std::string& text);
  core::Status start_shortcut_recording();
  core::Status stop_shortcut_recording();

  // A later launch: its first file argument goes to the pages, then the
  // main window comes forward.
  void on_second_launch(const framework::SecondStart& start);

 private:
  std::shared_ptr<RuntimeState> runtime() const;
  ShortcutBindings* bindings() const;
  core::Status show_main_window();
  core::Status open_quick_notepad();
  framework::TrayMenu build_tray_menu(const services::notes::AppConfig& config);
  core::Status toggle_setting(bool services::notes::AppConfig::*field);
  void quit();
  // Sends to every page; the main page gets it also when it starts
  // listening only later, since the user asked for what it carries.
  void emit_for_main(const std::string& event, const nlohmann::ordered_json& payload);

  framework::Application& app_;
  std::unique_ptr<framework::Autostart> autostart_;
  std::unique_ptr<framework::GlobalShortcuts> shortcuts_;
  std::unique_ptr<framework::Tray> tray_;
  std::vector<std::pair<std::string, nlohmann::ordered_json>> pending_for_main_;
};

}  // namespace desktop
