#pragma once

#include "app/dispatcher.hpp"

namespace app::commands {

// Asynchronous: they run on the worker pool.
CommandResult update_check(const Call& call);
CommandResult update_download(const Call& call);
CommandResult update_install(const Call& call);

CommandResult update_status(const Call& call);
CommandResult update_cancel(const Call& call);
CommandResult update_settings_get(const Call& call);
CommandResult update_settings_save(const Call& call);
CommandResult update_mirror_chyan_cdk_get(const Call& call);
CommandResult update_mirror_chyan_cdk_set(const Call& call);
CommandResult update_mirror_chyan_cdk_clear(const Call& call);
CommandResult update_install_prepare_report(const Call& call);

}  // namespace app::commands
