#pragma once

#include <filesystem>

#include "updater/errors.hpp"
#include "updater/helper/command.hpp"
#include "updater/helper/log.hpp"
#include "updater/helper/system.hpp"
#include "updater/helper/windows_install.hpp"

namespace updater::helper {

// The apply helper once it is ready: waits for (or ends) the application,
// applies the package, records the outcome and starts the program again.
UpdateHelperExitCode execute_apply(const UpdateHelperCommand& command, HelperSystem& system, HelperLog& log);

// Starts the installed program (a bundle through "/usr/bin/open") and
// never waits for it.
UpdateHelperExitCode relaunch_target(HelperSystem& system, const std::filesystem::path& target, HelperLog& log);

// Records the failed installation in the update state, under its lock.
UpdateHelperExitCode persist_failed_state(const UpdateHelperCommand& command, UpdateHelperExitCode code,
                                          HelperLog& log);

// Records "installing" (the relaunched program settles it), under the lock.
UpdateHelperExitCode persist_pending_verification(const UpdateHelperCommand& command, HelperLog& log);

// The failed-install record's error for an exit code.
UpdateErrorDto failed_install_error(UpdateHelperExitCode code);

UpdateHelperExitCode cleanup_after_install(const std::filesystem::path& ready_path, HelperLog& log);
UpdateHelperExitCode cleanup_applied_update(const AppliedUpdate& applied, HelperLog& log);
// Puts back what the package replaced; the one way back for every install kind
// that keeps a rollback plan.
UpdateHelperExitCode rollback_applied_update(const AppliedUpdate& applied, HelperLog& log);

}  // namespace updater::helper
