#include "desktop/shell.hpp"

#include <cstdio>

#include "desktop/app_menu.hpp"
#include "desktop/framework_host.hpp"
#include "desktop/labels.hpp"
#include "desktop/runtime_state.hpp"
#include "desktop/shortcut_actions.hpp"
#include "desktop/startup_file.hpp"
#include "desktop/titles.hpp"
#include "desktop/tray_menu.hpp"
#include "desktop/windows.hpp"
#include "framework/application.hpp"
#include "framework/window.hpp"
#include "services/notes/config.hpp"
#include "services/notes/note_store.hpp"

namespace desktop {

using services::notes::AppConfig;

namespace {

constexpr const char* kAutostartFile = "tamsel-quirepad";

void report(const char* prefix, const core::AppError& error) {
  std::fprintf(stderr, "%s%s\n", prefix, error_text(error).c_str());
}

}  // namespace

Shell::Shell(framework::Application& app) : app_(app) {
  app_.on_listen([this](const std::string& label, const std::string& event) {
    if (label != kMainLabel) return;
    for (auto it = pending_for_main_.begin(); it != pending_for_main_.end();) {
      if (it->first != event) {
        ++it;
        continue;
      }
      app_.emit_to(label, event, it->second);
      it = pending_for_main_.erase(it);
    }
  });
}

void Shell::emit_for_main(const std::string& event, const nlohmann::ordered_json& payload) {
  app_.emit(event, payload);
  if (!app_.has_listener(kMainLabel, event)) pending_for_main_.emplace_back(event, payload);
}

std::shared_ptr<RuntimeState> Shell::runtime() const { return app_.state().get<RuntimeState>(); }

ShortcutBindings* Shell::bindings() const {
  auto state = runtime();
  return state ? &state->shortcut_bindings : nullptr;  // the state lives as long as the application
}

// ------------------------------------------------------------- facilities

core::Status Shell::register_autostart(std::vector<std::string> launch_args) {
  autostart_ = std::make_unique<framework::Autostart>(
      kAutostartFile, std::string(locales::product_name({locales::Language::English})), std::move(launch_args));
  return {};
}

core::Status Shell::register_global_shortcuts() {
  QP_TRY_ASSIGN(shortcuts_, framework::x11_global_shortcuts([this](const framework::Accelerator& a, bool pressed) {
                  handle_hotkey(framework_host(app_), a, pressed);
                }));
  return {};
}

core::Status Shell::apply_autostart(bool enabled) {
  auto st = enabled ? autostart_->enable() : autostart_->disable();
  if (!st.ok()) return facility_error(st.error());
  return {};
}

void Shell::sync_autostart() {
  auto config = load_config();
  if (!config.ok()) return;
  if (auto st = apply_autostart(config->autostart); !st.ok()) report("failed to sync autostart config: ", st.error());
}

core::Status Shell::install_global_shortcut_bindings(const AppConfig& config, bool replace_existing) {
  return desktop::install_global_shortcut_bindings(*shortcuts_, bindings(), config, replace_existing);
}

void Shell::install_configured_shortcuts() {
  auto config = load_config();
  if (!config.ok()) return;
  if (auto st = install_global_shortcut_bindings(*config, false); !st.ok()) {
    const std::string message = "快捷键注册失败：" + error_text(st.error());
    std::fprintf(stderr, "%s\n", message.c_str());
    emit_for_main("shortcut-register-failed", message);
  }
}

ShortcutCheckResult Shell::check_global_shortcut(const std::string& text) {
  return desktop::check_global_shortcut(*shortcuts_, text);
}

core::Status Shell::start_shortcut_recording() { return desktop::start_shortcut_recording(*shortcuts_); }

core::Status Shell::stop_shortcut_recording() {
  return desktop::stop_shortcut_recording(*shortcuts_, bindings(), load_config);
}

// ------------------------------------------------------------------- tray

framework::TrayMenu Shell::build_tray_menu(const AppConfig& config) {
  bool autostart = config.autostart;
  if (auto enabled = autostart_->is_enabled(); enabled.ok()) autostart = *enabled;
  return tray_menu_items(locales::Locale::from_tag(config.locale), config.close_to_tray, autostart);
}

core::Status Shell::setup_tray() {
  QP_TRY_ASSIGN(AppConfig config, load_config_naming_file());
  framework::TraySpec spec;
  spec.id = kTrayId;
  spec.icon = app_.context().default_window_icon;
  spec.tooltip = std::string(locales::product_name(locales::Locale::from_tag(config.locale)));
  spec.menu = build_tray_menu(config);
  spec.on_menu = [this](const std::string& id) {
    // Menu events go to the application-menu handler as well as the tray's.
    if (auto st = handle_app_menu_event(framework_host(app_), id); !st.ok()) {
      std::fprintf(stderr, "failed to handle app menu event MenuId(\"%s\"): %s\n", id.c_str(),
                   error_text(st.error()).c_str());
    }
    if (auto st = handle_tray_menu_event(id); !st.ok()) {
      std::fprintf(stderr, "failed to handle tray menu event MenuId(\"%s\"): %s\n", id.c_str(),
                   error_text(st.error()).c_str());
    }
  };
  QP_TRY_ASSIGN(tray_, framework::create_tray(spec));
  return {};
}

core::Status Shell::refresh_shell_state(const AppConfig& config) {
  const auto locale = locales::Locale::from_tag(config.locale);
  QP_TRY(retitle_windows(framework_host(app_), locale));
  if (!tray_) return {};
  QP_TRY(tray_->set_menu(build_tray_menu(config)));
  return tray_->set_tooltip(std::string(locales::product_name(locale)));
}

core::Status Shell::handle_tray_menu_event(const std::string& id) {
  if (id == "quit") {
    quit();
    return {};
  }
  if (id == "show-main") return show_main_window();
  if (id == "quick-note") return open_quick_notepad();
  if (id == "toggle-close-to-tray") return toggle_setting(&AppConfig::close_to_tray);
  if (id == "toggle-autostart") return toggle_setting(&AppConfig::autostart);
  return {};
}

core::Status Shell::toggle_setting(bool AppConfig::*field) {
  QP_TRY_ASSIGN(auto store, services::notes::default_store());
  QP_TRY_ASSIGN(AppConfig config, store.load_config());
  const bool wanted = !(config.*field);
  // The entry is switched first: when that fails the setting stays as it is.
  if (field == &AppConfig::autostart) QP_TRY(apply_autostart(wanted));
  config.*field = wanted;
  QP_TRY(store.save_config(config));
  if (auto st = refresh_shell_state(config); !st.ok()) {
    report("failed to refresh desktop shell state after tray toggle: ", st.error());
  }
  app_.emit("config-changed", services::notes::config_to_json(config));
  return {};
}

// Every page saves first; a page that could not save keeps the application
// running so its text is not lost.
void Shell::quit() {
  after_save_round(framework_host(app_), "quit", RoundFor::Quit, [this](bool) {
    if (auto state = runtime()) state->quitting.exchange(true);
    app_.exit(0);
  });
}

// ------------------------------------------------------------ window side

core::Status Shell::show_main_window() { return desktop::show_main_window(framework_host(app_)); }

core::Status Shell::open_quick_notepad() {
  QP_TRY(open_notepad_window_now(framework_host(app_), std::nullopt, std::nullopt));
  return {};
}


// ----------------------------------------------------------- second launch

void Shell::on_second_launch(const framework::SecondStart& start) {
  // The main window of a start that failed holds a page without its
  // configuration; the failure's message is what stays on the screen.
  if (auto state = runtime(); state && state->start_failed.load()) return;
  if (auto file = extract_file_arg(start.args)) {
    emit_for_main("open-external-file", resolve_against(*file, start.cwd));
  }
  (void)show_main_window();
}

}  // namespace desktop
