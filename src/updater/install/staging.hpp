#pragma once

// The application's side of the hand-over: a private copy of the helper
// under "staging", the names of its log and markers, and its command line.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "updater/helper/command.hpp"
#include "updater/paths.hpp"
#include "updater/platform.hpp"
#include "updater/process/process.hpp"

namespace updater::install {

// The staged helper executable, copied so that the helper never runs from
// the installation it replaces: a plain copy, a ".dir" with the program's
// DLLs (nsis), or a ".app" copied with ditto (a macOS helper bundle).
core::Result<std::filesystem::path> stage_helper_copy(const UpdatePaths& paths, const PlatformInfo& platform,
                                                      const std::filesystem::path& source,
                                                      process::ProcessRunner& runner = process::system_runner());

// "staging" made ready for this run: created private (0700), refused when it
// is a symbolic link or not ours.
core::Status prepare_staging_dir(const UpdatePaths& paths);

// Copies content and permission bits into a new file; the target must not
// exist (a taken name is an error, never written through).
core::Status copy_helper_file(const std::filesystem::path& source, const std::filesystem::path& target);

// staging/"embedded-update-helper-<ns since the epoch>[.<extension>]".
std::filesystem::path unique_helper_path(const std::filesystem::path& updates_dir,
                                         std::optional<std::string_view> extension);

// ASCII letters, digits, "-", "." and "_" stay; every other character
// becomes one "_"; empty gives "unknown".
std::string sanitize_segment(std::string_view text);

// logs/"install-<segment>-<UTC %Y%m%dT%H%M%SZ>.log" and
// staging/"helper-ready-<segment>-<UTC %Y%m%dT%H%M%SZ>.marker".
std::filesystem::path build_log_path(const UpdatePaths& paths, std::string_view version);
std::filesystem::path build_ready_path(const UpdatePaths& paths, std::string_view version);

// "--update-helper" and the command's 24 arguments.
std::vector<std::string> helper_process_args(const helper::UpdateHelperCommand& command);

// The bundle's dedicated helper: <bundle>/Contents/MacOS/tamsel-quirepad-update-helper.
std::filesystem::path macos_helper_executable_path(const std::filesystem::path& bundle);
std::optional<std::filesystem::path> resolve_macos_helper_source_path(const PlatformInfo& platform);
core::AppError build_helper_not_found_error(const PlatformInfo& platform, std::string message);

}  // namespace updater::install
