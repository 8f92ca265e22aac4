#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "updater/types.hpp"

namespace updater::helper {

enum class UpdateHelperMode { Apply, Test, Watchdog };

std::string_view to_text(UpdateHelperMode mode);

// Outcome of a helper run; the value is the helper's process exit status.
// 1 is deliberately unassigned.
enum class UpdateHelperExitCode : int {
  Success = 0,
  InvalidArguments = 2,
  AssetMissing = 3,
  AssetSizeMismatch = 4,
  AssetHashMismatch = 5,
  TargetMissing = 6,
  LogWriteFailed = 7,
  WaitTimedOut = 8,
  UnsupportedInstallKind = 9,
  AssetExtractFailed = 10,
  ReplacementFailed = 11,
  RelaunchFailed = 12,
  StateWriteFailed = 13,
  InstallerFailed = 14,
  InsufficientSpace = 15,
  InstallerTimedOut = 16,
  InstallerCancelled = 17,
  InstallerBusy = 18,
  InstallerFatal = 19,
  InstallerVersionMismatch = 20,
  CleanupFailed = 21,
  AssetUnreadable = 22,
};

std::string_view debug_name(UpdateHelperExitCode code);

// Everything one helper run needs; produced by the application with
// to_args() and read back by parse_helper_args().
struct UpdateHelperCommand {
  std::filesystem::path state_path;
  std::filesystem::path asset_path;
  std::string asset_sha256;  // 64 lower-case hexadecimal digits
  std::filesystem::path target_path;
  std::filesystem::path log_path;
  std::filesystem::path ready_path;
  std::string current_version;
  std::string target_version;
  std::uint64_t asset_size = 0;
  std::uint32_t wait_pid = 0;
  UpdateHelperMode mode = UpdateHelperMode::Apply;
  InstallKind install_kind = InstallKind::Unknown;

  // The 24 arguments that follow "--update-helper".
  std::vector<std::string> to_args() const;

  bool operator==(const UpdateHelperCommand&) const = default;
};

std::optional<UpdateHelperMode> parse_helper_mode(std::string_view text);
// Accepts the camelCase and the hyphenated text of each kind.
std::optional<InstallKind> parse_install_kind(std::string_view text);
// The hyphenated text written on helper command lines and in the log.
std::string_view install_kind_arg_text(InstallKind kind);

struct ParseError {
  std::string message;
};

// Parses the arguments that followed "--update-helper" (raw bytes).
std::variant<UpdateHelperCommand, ParseError> parse_helper_args(const std::vector<std::string>& args);

}  // namespace updater::helper
