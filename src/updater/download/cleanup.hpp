#pragma once

#include <filesystem>

#include "core/result.hpp"

namespace updater::download {

// The start-up sweep: removes every "*.part" file at any depth below
// `dir`, before any download can run; a missing directory is fine. The
// first I/O failure ends the sweep and is returned.
core::Status cleanup_partial_downloads_in_dir(const std::filesystem::path& dir);

}  // namespace updater::download
