#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "updater/helper/command.hpp"
#include "updater/helper/log.hpp"
#include "updater/helper/system.hpp"

namespace updater::helper {

// The helper's top level: opens the log, records the request, then either
// watches the apply helper (watchdog mode) or validates the package and the
// free space, writes the ready marker and, in apply mode, applies it.
UpdateHelperExitCode execute(const UpdateHelperCommand& command, HelperSystem& system);

// The package's metadata, size and SHA-256 against the command, with the
// validation's log lines. Also run again right before the package is
// applied, since the file may have changed while the application closed.
// `length` receives the package's size.
UpdateHelperExitCode verify_asset(const UpdateHelperCommand& command, HelperLog& log, std::uint64_t& length);

// Free space for the installer's workspace (twice the package) and, for an
// nsis install, the rollback copy of the install directory, per volume.
UpdateHelperExitCode check_disk_space(const UpdateHelperCommand& command, const HelperSystem& system,
                                      std::uint64_t asset_length, HelperLog& log);

}  // namespace updater::helper
