#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "updater/helper/command.hpp"
#include "updater/helper/log.hpp"

namespace updater::helper {

// Replaces the text after the file name's last dot (a leading dot does
// not count), or appends "." and `extension` when there is none.
std::filesystem::path with_extension(const std::filesystem::path& path, std::string_view extension);

std::filesystem::path completion_marker_path(const std::filesystem::path& ready_path);
std::filesystem::path relaunch_marker_path(const std::filesystem::path& ready_path);

// `dir`/".tamsel-quirepad-<label>-<nanoseconds since the epoch>[.<ext>]".
std::filesystem::path unique_temp_path(const std::filesystem::path& dir, std::string_view label,
                                       std::optional<std::string_view> extension);

// The current UTC time as markers carry it, with the offset "+00:00".
std::string marker_timestamp();

// Writes `content` under a fresh hidden name beside `marker` and renames it
// into place, so that a poller sees no marker or the whole of it.
UpdateHelperExitCode write_marker_file(const std::filesystem::path& marker, std::string_view content);

UpdateHelperExitCode write_completion_marker(const std::filesystem::path& ready_path, HelperLog& log);
UpdateHelperExitCode write_relaunch_marker(const std::filesystem::path& ready_path, HelperLog& log);

// A marker (or any path) exists when its metadata can be read.
bool path_exists(const std::filesystem::path& path);

}  // namespace updater::helper
