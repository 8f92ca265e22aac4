#pragma once

// "state.json" under its lock: load (which repairs what it finds and writes
// back), save, and the recovery that start-up runs once to turn the states
// an interrupted run leaves behind into idle or failed records.

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "updater/file_lock.hpp"
#include "updater/paths.hpp"
#include "updater/state_record.hpp"

namespace updater::state {

// Take the lock for the one operation.
core::Result<UpdateStateDto> load_with_current_version(const UpdatePaths& paths, std::string_view version);
core::Status save(const UpdatePaths& paths, const UpdateStateDto& record);
// Saves a normalised copy; the caller's record stays as it was.
core::Status save_with_current_version(const UpdatePaths& paths, const UpdateStateDto& record,
                                       std::string_view version);
core::Result<UpdateStateDto> recover_with_current_version(const UpdatePaths& paths, std::string_view version);

// For a caller that holds the lock already.
core::Result<UpdateStateDto> load_with_current_version_unlocked(const UpdatePaths& paths, std::string_view version);
core::Status save_unlocked(const UpdatePaths& paths, const UpdateStateDto& record);

// The running version in, and a downloaded, installing or scheduled record
// whose package file is gone marked failed. Writes nothing.
UpdateStateDto normalize_state(UpdateStateDto record, std::string_view version);

// Removes the package's own directory inside downloads, nothing else.
void remove_download_dir(const UpdatePaths& paths, const std::optional<std::string>& asset_path);

// A time-out becomes "updateStateLockTimeout"; anything else "io".
core::AppError map_state_lock_error(const file_lock::LockError& error);

// Is the running version the one being installed: equal semantic versions
// (build metadata included) after trimming and one leading "v"; otherwise
// the trimmed texts byte for byte.
bool versions_match(std::string_view running, std::string_view latest);

// The package of the record is still what was downloaded: a regular file
// inside downloads with the recorded size and, when one is recorded, the
// recorded SHA-256 (any letter case).
bool package_intact(const UpdatePaths& paths, const UpdateStateDto& record);

}  // namespace updater::state
