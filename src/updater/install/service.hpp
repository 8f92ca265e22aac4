#pragma once

// The installation of a downloaded package. What is built here is what the
// Linux build can reach: the readiness check, the platform gate and the
// failed state they leave behind; staging and starting the helper come
// behind this same interface.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "updater/paths.hpp"
#include "updater/platform.hpp"
#include "updater/state.hpp"
#include "updater/types.hpp"

namespace updater::install {

// The answer of a started installation: "status", "logPath", "mode".
struct UpdateInstallResult {
  UpdateStatus status = UpdateStatus::InstallScheduled;
  std::optional<std::string> log_path;
  UpdateInstallMode mode = UpdateInstallMode::Apply;

  nlohmann::ordered_json to_json() const;
};

class UpdateInstallService {
 public:
  std::optional<std::filesystem::path> helper_path_override;
  // Installs as if running on this platform (tests).
  std::optional<PlatformInfo> platform_override;
  UpdateInstallMode mode = UpdateInstallMode::Apply;

  // Helper path from "TAMSEL_QUIREPAD_UPDATE_HELPER_PATH"; "test" mode when
  // "TAMSEL_QUIREPAD_UPDATE_HELPER_MODE" is exactly "test" once trimmed.
  static UpdateInstallService from_env();

  // Every failure is saved in "state.json" before it is returned.
  core::Result<UpdateInstallResult> run(const UpdatePaths& paths, UpdateStateDto state) const;
};

UpdateStateDto failed_state_without_request(const UpdateStateDto& state, const core::AppError& error);
std::string install_failure_action(const std::string& code);

}  // namespace updater::install
