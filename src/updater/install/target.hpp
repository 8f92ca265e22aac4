#pragma once

// Which installed program an update replaces.

#include <filesystem>
#include <vector>

#include "core/result.hpp"
#include "updater/platform.hpp"

namespace updater::install {

// The program (nsis) or bundle (macOS) to replace; the other install kinds
// are refused with the platform check's codes.
core::Result<std::filesystem::path> resolve_install_target(const PlatformInfo& platform);

// "/Applications", then ~/Applications when the home directory is known.
std::vector<std::filesystem::path> macos_bundle_search_dirs();

// The bundle the platform names, the bundle around its executable, then the
// bundle's name in each search directory; each path once, first seen first.
std::vector<std::filesystem::path> macos_bundle_candidates(const PlatformInfo& platform,
                                                           const std::vector<std::filesystem::path>& search_dirs);

// Appends `path` unless an equal path (by components) is listed.
void push_unique_candidate(std::vector<std::filesystem::path>& candidates, std::filesystem::path path);

}  // namespace updater::install
