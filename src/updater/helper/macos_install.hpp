#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "updater/helper/command.hpp"
#include "updater/helper/log.hpp"
#include "updater/helper/system.hpp"

namespace updater::helper {

// Stages of this and earlier runs beside the installed bundle start so.
inline constexpr std::string_view kMacosStagePrefix = ".tamsel-quirepad-update-stage-";

// Unpacks (zip) or mounts and copies (dmg) the new bundle into `stage` and
// has Gatekeeper assess it. The installed bundle is never replaced, so every
// outcome is a code: ReplacementFailed once the assessment has run.
UpdateHelperExitCode install_macos_bundle(const std::string& extension, const UpdateHelperCommand& command,
                                          const std::filesystem::path& stage, HelperSystem& system, HelperLog& log);

// A directory (not a link to one) whose extension is "app" in any case.
bool is_real_app_bundle(const std::filesystem::path& path);

// The bundles directly inside `dir`, sorted; none when it cannot be read.
std::vector<std::filesystem::path> find_top_level_app_bundles(const std::filesystem::path& dir);

}  // namespace updater::helper
