#pragma once

#include <filesystem>
#include <optional>
#include <variant>

#include "updater/helper/command.hpp"
#include "updater/helper/log.hpp"
#include "updater/helper/system.hpp"

namespace updater::helper {

// What undoes an nsis installation: the complete copy of the install
// directory taken before the installer ran.
struct WindowsRollbackPlan {
  std::filesystem::path target_path;
  std::filesystem::path install_dir;
  std::filesystem::path backup_dir;
  std::filesystem::perms install_dir_mode = std::filesystem::perms::unknown;
  // A private directory made for this run's backup outside the staging
  // directory; removed with the backup.
  std::optional<std::filesystem::path> private_storage;
};

struct AppliedUpdate {
  std::filesystem::path relaunch_path;
  WindowsRollbackPlan rollback;
};

using ApplyOutcome = std::variant<AppliedUpdate, UpdateHelperExitCode>;

// Puts the validated package in place once the application has gone,
// checking its size and hash once more first.
ApplyOutcome apply_update(const UpdateHelperCommand& command, HelperSystem& system, HelperLog& log);

// Where the nsis backup goes: the ready marker's directory, unless that lies
// inside the install directory (the installer could remove it), else the
// system temporary directory's "tamsel-quirepad-update-rollback" (a private
// directory of that name is made for the run). Creates nothing.
std::variant<std::filesystem::path, UpdateHelperExitCode> windows_rollback_storage_parent(
    const HelperSystem& system, const std::filesystem::path& ready_path, const std::filesystem::path& install_dir);

// Puts the backup back. The broken directory is moved aside first and
// removed only once the restored copy is complete; a restore that fails
// brings the moved-aside directory back and keeps the backup.
UpdateHelperExitCode rollback_windows_update(const WindowsRollbackPlan& plan, HelperLog& log);

UpdateHelperExitCode wait_for_target_to_exist(const HelperSystem& system, const std::filesystem::path& path,
                                              HelperLog& log);

}  // namespace updater::helper
