#pragma once

// The update state record: where the update process stands. One copy lives
// in "state.json", shared with the helper process; the same record answers
// the status command and rides on the check events.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "core/time.hpp"
#include "updater/errors.hpp"
#include "updater/types.hpp"

namespace updater {

struct UpdateStateDto {
  UpdateStatus status = UpdateStatus::Idle;
  std::string current_version;
  std::optional<std::string> latest_version;
  UpdateChannel channel = UpdateChannel::Stable;
  std::optional<std::string> asset_name;
  std::optional<std::string> asset_path;
  std::optional<std::string> asset_sha256;
  std::optional<std::uint64_t> asset_size;
  std::optional<std::string> asset_url;
  std::optional<DownloadSourceUsed> source;
  std::optional<core::Timestamp> checked_at;
  std::optional<core::Timestamp> downloaded_at;
  std::optional<std::string> install_log_path;
  std::optional<UpdateInstallMode> install_mode;
  std::optional<core::Timestamp> install_started_at;
  std::optional<core::Timestamp> install_scheduled_at;
  std::optional<InstallKind> install_kind;
  std::optional<UpdateErrorDto> last_error;

  // "idle" at `version` on the stable channel, nothing else set.
  static UpdateStateDto fresh(std::string version);
  // "failed" at `version`, checked now, with `error` as the last error.
  static UpdateStateDto failed_with_version(std::string version, UpdateErrorDto error);

  // All 18 keys in their fixed order, absent values as null.
  nlohmann::ordered_json to_json() const;
  // The compact text the page receives.
  std::string to_page_json() const;

  bool operator==(const UpdateStateDto&) const = default;
};

// Strict reading of "state.json": one object (or an array of exactly 18
// values), unknown keys skipped, a key twice, a missing required key, a
// wrong type, an unknown enumeration text or a time without an offset
// rejects the whole text ("json" error with the reader's message).
core::Result<UpdateStateDto> read_update_state(std::string_view text);

}  // namespace updater
