#pragma once

// What start-up removes from the updates directory. Removals are best
// effort; only a directory that exists but cannot be listed is reported.

#include <filesystem>
#include <optional>

#include "core/result.hpp"

namespace updater::cleanup {

// Removes staging entries at least 35 minutes old (a helper run ends within
// its 30-minute watchdog; what it left must outlive the start it caused).
core::Status sweep_staging(const std::filesystem::path& staging);
// Removes download entries at least 72 hours old, except `keep`.
core::Status sweep_old_downloads(const std::filesystem::path& downloads,
                                 const std::optional<std::filesystem::path>& keep);
// Keeps the 20 newest log entries; of the rest removes regular files only.
core::Status rotate_logs(const std::filesystem::path& logs);

}  // namespace updater::cleanup
