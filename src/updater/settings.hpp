#pragma once

// "settings.json" of the updates directory: the user's updater choices and
// the time of the last completed check. Nothing caches them: every reader
// loads the file, which creates it with the defaults when it is missing and
// replaces it when it cannot be read.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "core/time.hpp"
#include "updater/paths.hpp"
#include "updater/types.hpp"

namespace updater {

struct StoredUpdateSettings {
  bool auto_check = true;
  bool auto_download = false;
  std::uint32_t check_interval_hours = 24;
  CheckSourcePreference check_source_preference = CheckSourcePreference::MirrorChyanFirst;
  DownloadSourcePreference download_source_preference = DownloadSourcePreference::MirrorChyanFirst;
  UpdateChannel channel = UpdateChannel::Stable;
  bool allow_prerelease = false;
  std::optional<core::Timestamp> last_auto_check_at;

  // The eight keys in their fixed order, null written out.
  nlohmann::ordered_json to_json() const;

  bool operator==(const StoredUpdateSettings&) const = default;
};

// What the page reads and sends back: the stored values and two read-only
// facts about the access key.
struct UpdateSettingsDto : StoredUpdateSettings {
  bool has_mirror_chyan_cdk = false;
  std::optional<std::uint32_t> mirror_chyan_cdk_length;

  // The ten keys in their fixed order, null written out.
  nlohmann::ordered_json to_json() const;

  bool operator==(const UpdateSettingsDto&) const = default;
};

// Strict reading of the page's record; a failure is a "json" error with
// the reader's message.
core::Result<UpdateSettingsDto> read_update_settings_dto_value(const nlohmann::json& value);
core::Result<UpdateSettingsDto> read_update_settings_dto(std::string_view text);

// Strict reading of the file's content: missing keys take their defaults.
// The interval is not clamped here.
core::Result<StoredUpdateSettings> read_stored_update_settings(std::string_view text);

namespace settings {

inline constexpr std::uint32_t kMinIntervalHours = 1, kMaxIntervalHours = 720;
std::uint32_t clamp_interval_hours(std::uint32_t hours);

// The stored settings with the interval clamped to 1..720. Creates the
// file with the defaults when it is missing; an unreadable one is moved
// aside and replaced by the defaults. The file cannot be read, moved or
// written: the error, and the file stays.
core::Result<StoredUpdateSettings> load(const UpdatePaths& paths);

// The page's choices stored over what the file holds, keeping the stored
// time of the last check; gives the record now stored.
core::Result<StoredUpdateSettings> save_page_settings(const UpdatePaths& paths, const UpdateSettingsDto& page);

// Records the end of a check: the file is reloaded and only the time of
// the last check changes, so a save made while the check ran is kept.
core::Result<StoredUpdateSettings> store_last_auto_check_at(const UpdatePaths& paths, core::Timestamp when);

// Every write of "settings.json" in this process, and the read that
// precedes it, happens under this lock.
std::mutex& file_mutex();

// Moves an unreadable file aside as "<prefix>.corrupt-<14 UTC digits>.json"
// in its directory; nothing to do when there is no file.
core::Status rename_corrupt_file(const std::filesystem::path& path, std::string_view prefix);

}  // namespace settings
}  // namespace updater
