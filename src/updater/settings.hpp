#pragma once

// "settings.json" of the updates directory: the user's updater choices and
// the time of the last completed check.

#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace updater::settings {

// Moves an unreadable file aside as "<prefix>.corrupt-<14 UTC digits>.json"
// in its directory; nothing to do when there is no file.
core::Status rename_corrupt_file(const std::filesystem::path& path, std::string_view prefix);

}  // namespace updater::settings
