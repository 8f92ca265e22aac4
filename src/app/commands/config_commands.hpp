/*
 * Handlers for the configuration and the global shortcuts, each taking one call from the page and
 * answering with JSON or an error.
 */
#pragma once

#include "app/dispatcher.hpp"

namespace app::commands {

CommandResult config_get(const Call& call);
CommandResult config_save(const Call& call);
CommandResult config_migrate_data_dir(const Call& call);
CommandResult app_name(const Call& call);
CommandResult global_shortcut_check(const Call& call);
CommandResult start_shortcut_recording(const Call& call);
CommandResult stop_shortcut_recording(const Call& call);

}  // namespace app::commands
