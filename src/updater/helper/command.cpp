#include "updater/helper/command.hpp"

#include <array>
#include <charconv>

#include "core/text.hpp"

namespace updater::helper {

namespace {

constexpr std::array<std::string_view, 12> kOptionNames{
    "--mode",       "--install-kind",  "--wait-pid",       "--state-path",
    "--asset-path", "--asset-sha256",  "--asset-size",     "--target-path",
    "--log-path",   "--ready-path",    "--current-version", "--target-version",
};

using OptionMap = std::map<std::string, std::string>;

struct Failure {
  std::string message;
};

template <class T>
using Parsed = std::variant<T, Failure>;

Parsed<std::string> required_arg(const OptionMap& options, const std::string& name) {
  auto it = options.find(name);
  if (it == options.end()) return Failure{"missing required argument: " + name};
  return it->second;
}

Parsed<std::string> require_text(const OptionMap& options, const std::string& name) {
  auto it = options.find(name);
  if (it == options.end()) return Failure{"missing required argument: " + name};
  std::string_view trimmed = core::trim_unicode(it->second);
  if (trimmed.empty()) return Failure{"argument cannot be empty: " + name};
  return std::string(trimmed);
}

// Decimal digits with one optional leading "+", after trimming white space.
template <class Int>
std::optional<Int> parse_unsigned(std::string_view text) {
  text = core::trim_unicode(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  Int value{};
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

bool is_lower_hex_64(const std::string& s) {
  if (s.size() != 64) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

Parsed<OptionMap> collect_options(const std::vector<std::string>& args) {
  OptionMap options;
  for (size_t i = 0; i < args.size(); i += 2) {
    const std::string& name = args[i];
    if (!core::is_valid_utf8(name)) return Failure{"helper arguments must be valid UTF-8"};
    if (name.size() < 2 || name.compare(0, 2, "--") != 0) {
      return Failure{"unexpected positional argument: " + name};
    }
    if (options.count(name)) return Failure{"duplicate argument: " + name};
    if (i + 1 >= args.size()) return Failure{"missing value for argument: " + name};
    const std::string& value = args[i + 1];
    if (!core::is_valid_utf8(value)) return Failure{"argument value for " + name + " must be valid UTF-8"};
    options.emplace(name, value);
  }
  return options;
}

#define HELPER_TAKE(var, expr)                                       \
  auto var##_parsed = (expr);                                        \
  if (auto* f = std::get_if<Failure>(&var##_parsed)) return ParseError{f->message}; \
  auto var = std::get<0>(std::move(var##_parsed))

}  // namespace

std::string_view to_text(UpdateHelperMode mode) {
  switch (mode) {
    case UpdateHelperMode::Apply: return "apply";
    case UpdateHelperMode::Test: return "test";
    case UpdateHelperMode::Watchdog: return "watchdog";
  }
  return "apply";
}

std::string_view debug_name(UpdateHelperExitCode code) {
  switch (code) {
    case UpdateHelperExitCode::Success: return "Success";
    case UpdateHelperExitCode::InvalidArguments: return "InvalidArguments";
    case UpdateHelperExitCode::AssetMissing: return "AssetMissing";
    case UpdateHelperExitCode::AssetSizeMismatch: return "AssetSizeMismatch";
    case UpdateHelperExitCode::AssetHashMismatch: return "AssetHashMismatch";
    case UpdateHelperExitCode::TargetMissing: return "TargetMissing";
    case UpdateHelperExitCode::LogWriteFailed: return "LogWriteFailed";
    case UpdateHelperExitCode::WaitTimedOut: return "WaitTimedOut";
    case UpdateHelperExitCode::UnsupportedInstallKind: return "UnsupportedInstallKind";
    case UpdateHelperExitCode::AssetExtractFailed: return "AssetExtractFailed";
    case UpdateHelperExitCode::ReplacementFailed: return "ReplacementFailed";
    case UpdateHelperExitCode::RelaunchFailed: return "RelaunchFailed";
    case UpdateHelperExitCode::StateWriteFailed: return "StateWriteFailed";
    case UpdateHelperExitCode::InstallerFailed: return "InstallerFailed";
    case UpdateHelperExitCode::InsufficientSpace: return "InsufficientSpace";
    case UpdateHelperExitCode::InstallerTimedOut: return "InstallerTimedOut";
    case UpdateHelperExitCode::InstallerCancelled: return "InstallerCancelled";
    case UpdateHelperExitCode::InstallerBusy: return "InstallerBusy";
    case UpdateHelperExitCode::InstallerFatal: return "InstallerFatal";
    case UpdateHelperExitCode::InstallerVersionMismatch: return "InstallerVersionMismatch";
    case UpdateHelperExitCode::CleanupFailed: return "CleanupFailed";
    case UpdateHelperExitCode::AssetUnreadable: return "AssetUnreadable";
  }
  return "Unknown";
}

std::optional<UpdateHelperMode> parse_helper_mode(std::string_view text) {
  text = core::trim_unicode(text);
  if (text == "apply") return UpdateHelperMode::Apply;
  if (text == "test") return UpdateHelperMode::Test;
  if (text == "watchdog") return UpdateHelperMode::Watchdog;
  return std::nullopt;
}

std::optional<InstallKind> parse_install_kind(std::string_view text) {
  text = core::trim_unicode(text);
  if (auto kind = install_kind_from_json_text(text)) return kind;
  for (InstallKind kind : {InstallKind::WindowsNsis, InstallKind::WindowsPortable, InstallKind::WindowsMsix,
                           InstallKind::MacosAppBundle}) {
    if (text == install_kind_arg_text(kind)) return kind;
  }
  return std::nullopt;
}

std::string_view install_kind_arg_text(InstallKind kind) {
  switch (kind) {
    case InstallKind::WindowsNsis: return "windows-nsis";
    case InstallKind::WindowsPortable: return "windows-portable";
    case InstallKind::WindowsMsix: return "windows-msix";
    case InstallKind::MacosAppBundle: return "macos-app-bundle";
    case InstallKind::Unknown: return "unknown";
  }
  return "unknown";
}

std::vector<std::string> UpdateHelperCommand::to_args() const {
  return {
      "--mode",          std::string(to_text(mode)),
      "--install-kind",  std::string(install_kind_arg_text(install_kind)),
      "--wait-pid",      std::to_string(wait_pid),
      "--state-path",    state_path.string(),
      "--asset-path",    asset_path.string(),
      "--asset-sha256",  asset_sha256,
      "--asset-size",    std::to_string(asset_size),
      "--target-path",   target_path.string(),
      "--log-path",      log_path.string(),
      "--ready-path",    ready_path.string(),
      "--current-version", current_version,
      "--target-version",  target_version,
  };
}

std::variant<UpdateHelperCommand, ParseError> parse_helper_args(const std::vector<std::string>& args) {
  HELPER_TAKE(options, collect_options(args));
  UpdateHelperCommand cmd;

  HELPER_TAKE(mode_text, required_arg(options, "--mode"));
  auto mode = parse_helper_mode(mode_text);
  if (!mode) return ParseError{"invalid value for --mode"};
  cmd.mode = *mode;

  HELPER_TAKE(kind_text, required_arg(options, "--install-kind"));
  auto kind = parse_install_kind(kind_text);
  if (!kind) return ParseError{"invalid value for --install-kind"};
  cmd.install_kind = *kind;

  HELPER_TAKE(pid_text, required_arg(options, "--wait-pid"));
  auto pid = parse_unsigned<std::uint32_t>(pid_text);
  if (!pid) return ParseError{"invalid value for --wait-pid"};
  cmd.wait_pid = *pid;

  HELPER_TAKE(state_path, required_arg(options, "--state-path"));
  cmd.state_path = state_path;
  HELPER_TAKE(asset_path, required_arg(options, "--asset-path"));
  cmd.asset_path = asset_path;

  HELPER_TAKE(sha_text, required_arg(options, "--asset-sha256"));
  std::string sha = core::ascii_lower(core::trim_unicode(sha_text));
  if (!is_lower_hex_64(sha)) return ParseError{"invalid value for --asset-sha256"};
  cmd.asset_sha256 = sha;

  HELPER_TAKE(size_text, required_arg(options, "--asset-size"));
  auto size = parse_unsigned<std::uint64_t>(size_text);
  if (!size) return ParseError{"invalid value for --asset-size"};
  cmd.asset_size = *size;

  HELPER_TAKE(target_path, required_arg(options, "--target-path"));
  cmd.target_path = target_path;
  HELPER_TAKE(log_path, required_arg(options, "--log-path"));
  cmd.log_path = log_path;
  HELPER_TAKE(ready_path, required_arg(options, "--ready-path"));
  cmd.ready_path = ready_path;

  HELPER_TAKE(current_version, require_text(options, "--current-version"));
  cmd.current_version = current_version;
  HELPER_TAKE(target_version, require_text(options, "--target-version"));
  cmd.target_version = target_version;

  for (const auto& [name, value] : options) {
    bool known = false;
    for (auto option : kOptionNames) known = known || option == name;
    if (!known) return ParseError{"unknown argument: " + name};
  }
  return cmd;
}

}  // namespace updater::helper
