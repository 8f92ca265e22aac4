#include "desktop/setup.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "desktop/framework_host.hpp"
#include "desktop/pool.hpp"
#include "desktop/runtime_state.hpp"
#include "desktop/shell.hpp"
#include "desktop/startup_file.hpp"
#include "desktop/windows.hpp"
#include <csignal>

#include "framework/application.hpp"
#include "framework/signals.hpp"
#include "framework/message_dialog.hpp"
#include "framework/window.hpp"

namespace desktop {

namespace {

// Shared state first: every later step, and every command, may look for it.
void register_shared_state(framework::Application& app) {
  app.state().manage(std::make_shared<RuntimeState>());
  app.state().manage(std::make_shared<NotepadPool>());
}

// Logout, shutdown and Ctrl+C end the application the way its tray does,
// once the pages have saved.
void watch_quit_signals(framework::Application& app) {
  framework::watch_signals({SIGTERM, SIGINT, SIGHUP},
                           [&app](int signal) { end_on_signal(framework_host(app), signal); });
}

// Application-menu events: no application menu is built on Linux; the
// tray hands its menu events to the application-menu handler as well.
void register_menu_handler(framework::Application&) {}

// Autostart entry ("--silent" as its only argument) and the global-shortcut
// facility; a failure of either ends the start.
// The shell that holds both lives as shared state from here on.
core::Status register_autostart_facility(framework::Application& app) {
  app.state().manage(std::make_shared<Shell>(app));
  return app.state().get<Shell>()->register_autostart({"--silent"});
}
core::Status register_global_shortcut_facility(framework::Application& app) {
  return app.state().get<Shell>()->register_global_shortcuts();
}

// The autostart entry follows the configuration at every start.
void sync_autostart(framework::Application& app) { app.state().get<Shell>()->sync_autostart(); }
// A shortcut that cannot be registered is reported; the start goes on.
void install_global_shortcuts(framework::Application& app) {
  app.state().get<Shell>()->install_configured_shortcuts();
}
// An unreadable configuration or a tray that cannot be built ends the start.
core::Status setup_tray(framework::Application& app) { return app.state().get<Shell>()->setup_tray(); }

// Two hidden standby notepads, built after the main window's first paint
// has had its time.
void schedule_standby_notepads(Host& host) {
  schedule_notepad_replenish(host, std::chrono::milliseconds(800));
  schedule_notepad_replenish(host, std::chrono::milliseconds(1200));
}

bool started_by_autostart(const std::vector<std::string>& args) {
  return std::find(args.begin(), args.end(), "--silent") != args.end();
}

void show_main_window_unless_silent(Host& host, const std::vector<std::string>& args) {
  if (started_by_autostart(args)) return;
  if (auto shown = show_main_window(host); !shown.ok()) {
    std::fprintf(stderr, "failed to show main window on startup: %s\n", shown.error().display().c_str());
  }
}

// The Markdown file named on the command line waits for the main page.
void record_startup_file(framework::Application&, const std::vector<std::string>& args) {
  if (auto file = extract_file_arg(args)) store_startup_file(std::move(*file));
}

}  // namespace

core::Status setup_desktop(framework::Application& app, const std::vector<std::string>& args) {
  register_shared_state(app);
  watch_quit_signals(app);
  register_menu_handler(app);
  QP_TRY(register_autostart_facility(app));
  QP_TRY(register_global_shortcut_facility(app));
  sync_autostart(app);
  install_global_shortcuts(app);
  QP_TRY(setup_tray(app));
  schedule_standby_notepads(framework_host(app));
  show_main_window_unless_silent(framework_host(app), args);
  record_startup_file(app, args);
  return {};
}

void report_setup_failure(framework::Application& app, const core::AppError& error) {
  if (auto state = app.state().get<RuntimeState>()) state->start_failed.store(true);
  const auto locale = configured_locale();
  framework::MessageDialog dialog{std::string(locales::product_name(locale)),
                                  std::string(locales::start_failed_text(locale)), error.display()};
  dialog.kind = framework::MessageDialog::Error;
  framework::run_message_dialog(nullptr, dialog);
}

void handle_window_event(framework::Application& app, framework::Window& window, framework::WindowEvent& event) {
  WindowEventKind kind = WindowEventKind::Other;
  if (event.kind == framework::WindowEvent::CloseRequested) {
    kind = event.by_page ? WindowEventKind::PageCloseRequested : WindowEventKind::CloseRequested;
  }
  if (event.kind == framework::WindowEvent::ShowRequested) kind = WindowEventKind::PageShowRequested;
  if (event.kind == framework::WindowEvent::Destroyed) kind = WindowEventKind::Destroyed;
  bool prevent = false;
  handle_window_event(framework_host(app), window.label(), kind, prevent);
  if (prevent) kind == WindowEventKind::PageShowRequested ? event.prevent_show() : event.prevent_close();
}

}  // namespace desktop
