/*
 * Reads, saves and relocates the application's configuration, and serves the shortcut check and
 * recording. Handlers that need the store open the default one anew on each call, and a failed
 * step returns its error early. A save applies the desktop settings first, then writes the file,
 * refreshes the shell and emits "config-changed" with the stored configuration.
 */
#include "app/commands/config_commands.hpp"

#include <cstdio>

#include "app/commands/common.hpp"
#include "core/locales.hpp"
#include "services/notes/config.hpp"
#include "services/notes/note_store.hpp"

namespace app::commands {

using services::notes::AppConfig;

namespace {

AppConfig config_argument(const Args& args) {
  return args.record("config", [](const nlohmann::json& value) {
    auto config = services::notes::read_app_config_value(value);
    // The reader reports through a Result while record listens for exceptions; throwing here lets
    // record wrap the message in an ArgumentError for "config".
    if (!config.ok()) throw std::runtime_error(config.error().message);
    return std::move(config).value();
  });
}

}  // namespace

CommandResult config_get(const Call&) {
  QP_TRY_ASSIGN(auto store, services::notes::default_store());
  QP_TRY_ASSIGN(AppConfig config, store.load_config());
  return services::notes::config_to_json(config);
}

CommandResult config_save(const Call& call) {
  AppConfig next = config_argument(call.args);
  QP_TRY_ASSIGN(auto store, services::notes::default_store());
  QP_TRY_ASSIGN(AppConfig current, store.load_config());

  // Shortcuts and autostart live outside the file: bring them in line
  // first, so a refused shortcut leaves the saved configuration as it was.
  if (next.global_shortcut != current.global_shortcut ||
      next.toggle_visibility_shortcut != current.toggle_visibility_shortcut) {
    // A change to either shortcut installs the bindings of the whole new configuration; when both
    // are unchanged the registration is not touched.
    QP_TRY(call.ctx.desktop.install_global_shortcut_bindings(next, /*unregister_all=*/true));
  }
  if (next.autostart != current.autostart) {
    auto applied = call.ctx.desktop.apply_autostart(next.autostart);
    if (!applied.ok()) return core::AppError("desktopConfig", applied.error().message);
  }

  QP_TRY_ASSIGN(AppConfig saved, store.save_config(std::move(next)));
  // The configuration is already saved at this point, so a failed refresh is only logged and the
  // command still succeeds.
  if (auto refreshed = call.ctx.desktop.refresh_shell_state(saved); !refreshed.ok()) {
    std::fprintf(stderr, "failed to refresh desktop shell state: %s\n", refreshed.error().display().c_str());
  }
  // The answer and the event carry what save_config returned, not the argument as it came in.
  auto json = services::notes::config_to_json(saved);
  call.ctx.events.emit("config-changed", json);
  return json;
}

CommandResult config_migrate_data_dir(const Call& call) {
  // Held across opening and moving, so commands that take the same lock cannot change the store
  // while its data moves.
  const auto changing = hold_store_changes();
  QP_TRY_ASSIGN(std::filesystem::path chosen, path_from_text(call.args.text("newDataDir")));
  QP_TRY_ASSIGN(auto store, services::notes::default_store());
  // The data goes into a folder of its own below the chosen one: /mnt/a gives /mnt/a/tamsel.
  QP_TRY_ASSIGN(auto moved, store.migrate_data_to(chosen / "tamsel"));
  // Both folders are allowed before the event goes out, so a window reacting to it can already
  // load pictures from the new place.
  call.ctx.assets.allow_directory(moved.images_dir(), /*recursive=*/true);
  call.ctx.assets.allow_directory(moved.backgrounds_dir(), /*recursive=*/true);
  QP_TRY_ASSIGN(AppConfig config, moved.load_config());
  auto json = services::notes::config_to_json(config);
  call.ctx.events.emit("config-changed", json);
  return json;
}

CommandResult app_name(const Call&) {
  QP_TRY_ASSIGN(auto store, services::notes::default_store());
  QP_TRY_ASSIGN(AppConfig config, store.load_config());
  return nlohmann::ordered_json(std::string(locales::product_name(locales::Locale::from_tag(config.locale))));
}

CommandResult global_shortcut_check(const Call& call) {
  return call.ctx.desktop.check_global_shortcut(call.args.text("shortcut")).to_json();
}

namespace {

// The recording commands answer any failure under one code, its text kept.
CommandResult recording_answer(core::Status st) {
  if (!st.ok()) return core::AppError("shortcutRecording", desktop::error_text(st.error()));
  return nlohmann::ordered_json(nullptr);
}

}  // namespace

CommandResult start_shortcut_recording(const Call& call) {
  return recording_answer(call.ctx.desktop.start_shortcut_recording());
}

CommandResult stop_shortcut_recording(const Call& call) {
  return recording_answer(call.ctx.desktop.stop_shortcut_recording());
}

}  // namespace app::commands
