#include "app/run.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/commands/common.hpp"
#include "app/context_thread.hpp"
#include "app/dispatcher.hpp"
#include "app/services.hpp"
#include "app/update_host.hpp"
#include "context/app_config.hpp"
#include "context/package_info.hpp"
#include "desktop/framework_host.hpp"
#include "desktop/shell.hpp"
#include "desktop/startup_file.hpp"
#include "desktop/setup.hpp"
#include "desktop/windows.hpp"
#include "framework/application.hpp"
#include "framework/plugins.hpp"
#include "framework/window.hpp"
#include "services/notes/note_store.hpp"
#include "updater/save_round.hpp"
#include "updater/scheduler.hpp"
#include "updater/updater_state.hpp"

namespace app {

namespace {

// What the setup hook makes for the rest of the run; it lives in `run`.
struct Updater {
  std::shared_ptr<updater::UpdaterState> state;
  std::shared_ptr<ApplicationUpdateHost> host;
};

constexpr const char* kBusName = "com.tamsel_quirepad.app";

framework::Context build_context_on_own_thread() {
  std::optional<framework::Context> context;
  run_on_context_thread([&] { context = context::build_context(context::page_assets()); });
  return std::move(*context);
}

// A later start goes to the desktop shell once set-up has made it.
void on_second_start(framework::Application& app, const framework::SecondStart& start) {
  if (auto shell = app.state().get<desktop::Shell>()) shell->on_second_launch(start);
}

// The window operations the commands need, on the framework's windows.
class FrameworkWindows final : public WindowControl {
 public:
  explicit FrameworkWindows(framework::Application& app) : app_(app) {}
  core::Result<double> scale_factor(const std::string& label) override {
    return framework::run_on_main([&]() -> core::Result<double> {
      QP_TRY_ASSIGN(auto* w, find(label));
      return w->scale_factor();
    });
  }
  core::Result<std::pair<int, int>> outer_position(const std::string& label) override {
    return framework::run_on_main([&]() -> core::Result<std::pair<int, int>> {
      QP_TRY_ASSIGN(auto* w, find(label));
      auto p = w->outer_position();
      return std::pair{p.x, p.y};
    });
  }
  core::Status set_outer_position(const std::string& label, int x, int y) override {
    return framework::run_on_main([&]() -> core::Status {
      QP_TRY_ASSIGN(auto* w, find(label));
      w->set_position({x, y});
      return {};
    });
  }
  core::Status start_move_drag(const std::string& label) override {
    return framework::run_on_main([&]() -> core::Status {
      QP_TRY_ASSIGN(auto* w, find(label));
      w->start_dragging();
      return {};
    });
  }

 private:
  core::Result<framework::Window*> find(const std::string& label) {
    if (auto* w = app_.get_window(label)) return w;
    return core::AppError::framework("window not found: " + label);
  }
  framework::Application& app_;
};

// The command handlers' view of the desktop shell that set-up registered.
class ApplicationShell final : public DesktopShell {
 public:
  explicit ApplicationShell(framework::Application& app) : app_(app) {}
  core::Status install_global_shortcut_bindings(const services::notes::AppConfig& config,
                                                bool unregister_all) override {
    QP_TRY_ASSIGN(auto* s, shell());
    return s->install_global_shortcut_bindings(config, unregister_all);
  }
  core::Status apply_autostart(bool enabled) override {
    QP_TRY_ASSIGN(auto* s, shell());
    return s->apply_autostart(enabled);
  }
  core::Status refresh_shell_state(const services::notes::AppConfig& config) override {
    QP_TRY_ASSIGN(auto* s, shell());
    return s->refresh_shell_state(config);
  }
  std::optional<std::string> take_startup_file() override { return desktop::take_startup_file(); }
  desktop::ShortcutCheckResult check_global_shortcut(const std::string& text) override {
    auto s = shell();
    if (!s.ok()) return {false, "unknown", s.error().message};
    return (*s)->check_global_shortcut(text);
  }
  core::Status start_shortcut_recording() override {
    QP_TRY_ASSIGN(auto* s, shell());
    return s->start_shortcut_recording();
  }
  core::Status stop_shortcut_recording() override {
    QP_TRY_ASSIGN(auto* s, shell());
    return s->stop_shortcut_recording();
  }

  core::Result<std::string> open_notepad_window(const std::optional<std::string>& note_id,
                                                const std::optional<desktop::WindowBounds>& bounds) override {
    return desktop::open_notepad_window_now(host(), note_id, bounds);
  }
  core::Status recycle_notepad_window(const std::string& label) override {
    return desktop::recycle_notepad_window(host(), label);
  }
  core::Result<std::string> open_tile_window(const std::string& note_id,
                                             const std::optional<desktop::WindowBounds>& bounds) override {
    return desktop::open_tile_window_now(host(), note_id, bounds);
  }
  core::Result<bool> toggle_tile_window(const std::string& note_id,
                                        const std::optional<desktop::WindowBounds>& bounds) override {
    return desktop::toggle_tile_window_now(host(), note_id, bounds);
  }
  core::Status open_note_in_editor(const std::string& note_id) override {
    return desktop::open_note_in_editor(host(), note_id);
  }

 private:
  desktop::Host& host() { return desktop::framework_host(app_); }
  core::Result<desktop::Shell*> shell() {
    if (auto s = app_.state().get<desktop::Shell>()) return s.get();
    return core::AppError("desktopConfig", "the desktop shell is not set up");
  }
  framework::Application& app_;
};

// The page may show pictures and backgrounds of the current data folder. A
// store that cannot be opened adds nothing; the desktop set-up reads the
// configuration again and ends the start when it cannot.
void allow_store_directories(framework::Application& app) {
  auto store = services::notes::default_store();
  if (!store.ok()) return;
  app.asset_scope().allow_directory(store->images_dir(), true);
  app.asset_scope().allow_directory(store->backgrounds_dir(), true);
}

// The updater's shared state, made and registered before any command can
// arrive. The save round is registered beside it as `updater::SaveRound`:
// the desktop shell runs it before it quits or closes windows, in sessions
// of its own beside the install's.
void setup_updater_state(framework::Application& app, AppContext& services, Updater& updater) {
  updater.state = std::make_shared<updater::UpdaterState>(context::kPackageVersion);
  if (auto ready = updater.state->initialize(); !ready.ok()) {
    std::fprintf(stderr, "failed to initialize updater infrastructure: %s\n",
                 ready.error().display().c_str());
  }
  app.state().manage(updater.state);
  services.updater = updater.state.get();
  updater.host = std::make_shared<ApplicationUpdateHost>(app);
  services.update_host = updater.host.get();
  app.state().manage<updater::SaveRound>(std::make_shared<updater::PageSaveRound>(
      updater.state->save_rounds(), updater.host->prepare_windows(), app));
}

// The automatic checks run on their own thread from now on.
void start_auto_check_scheduler(Updater& updater) {
  updater::scheduler::start_auto_check_scheduler(updater.host, updater.state);
}

core::Status setup(framework::Application& app, const std::vector<std::string>& args, AppContext& services,
                   Updater& updater) {
  allow_store_directories(app);
  setup_updater_state(app, services, updater);
  start_auto_check_scheduler(updater);
  return desktop::setup_desktop(app, args);
}

}  // namespace

int run(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  framework::Context context = build_context_on_own_thread();

  std::unique_ptr<Dispatcher> dispatcher;  // made once the framework is built
  AppContext* services_ptr = nullptr;      // likewise; the setup hook runs after
  Updater updater;
  framework::Application* built = nullptr;  // window events can only come once it is
  framework::Builder builder;
  builder.plugin(framework::cli_plugin(context.plugins.value("cli", nlohmann::json::object())))
      .plugin(framework::dialog_plugin())
      .plugin(framework::clipboard_plugin())
      .plugin(framework::opener_plugin())
      .plugin(framework::single_instance_plugin(kBusName, args, on_second_start))
      .setup([args, &services_ptr, &updater](framework::Application& app) {
        return setup(app, args, *services_ptr, updater);
      })
      .on_setup_failure(desktop::report_setup_failure)
      .on_window_event([&built](framework::Window& window, framework::WindowEvent& event) {
        if (built) desktop::handle_window_event(*built, window, event);
      })
      .invoke_handler([&dispatcher](const framework::InvokeRequest& r, framework::ResponderPtr p) {
        return dispatcher && dispatcher->dispatch(r, std::move(p));
      })
      .dialog_title([] { return std::string(locales::product_name(desktop::configured_locale())); })
      .background_commands({"notes_file_stat"});

  auto app = std::move(builder).build(std::move(context));
  if (!app.ok()) {
    std::fprintf(stderr, "error while building the application: %s\n", app.error().display().c_str());
    return 101;
  }
  framework::Application& application = **app;
  built = &application;
  FrameworkWindows windows(application);
  ApplicationShell desktop(application);
  AppContext services{application, application.asset_scope(), application, desktop, windows};
  services_ptr = &services;
  dispatcher = std::make_unique<Dispatcher>(services, application_commands());
  const int code = application.run();
  // A save still writing on a worker ends first, and none starts after it.
  const auto last_change = commands::hold_store_changes();
  // Pool and updater threads may still run: end without static destructors.
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}

}  // namespace app
