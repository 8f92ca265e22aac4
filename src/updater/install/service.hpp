#pragma once

// The installation of a downloaded package: checks the state and the
// platform, stages a private helper copy, starts it through the executor
// and records every outcome in "state.json".

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "core/time.hpp"
#include "updater/install/executor.hpp"
#include "updater/paths.hpp"
#include "updater/platform.hpp"
#include "updater/process/process.hpp"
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
  std::shared_ptr<InstallExecutor> executor = std::make_shared<ProcessInstallExecutor>();
  // Runs ditto when a macOS helper bundle is staged.
  process::ProcessRunner* runner = &process::system_runner();

  UpdateInstallService() = default;
  // A service for another platform with its own executor (tests).
  UpdateInstallService(PlatformInfo platform, std::shared_ptr<InstallExecutor> executor,
                       UpdateInstallMode mode = UpdateInstallMode::Apply);

  // Helper path from "TAMSEL_QUIREPAD_UPDATE_HELPER_PATH"; "test" mode when
  // "TAMSEL_QUIREPAD_UPDATE_HELPER_MODE" is exactly "test" once trimmed.
  static UpdateInstallService from_env();

  // Every outcome is saved in "state.json"; a failure before it is returned.
  core::Result<UpdateInstallResult> run(const UpdatePaths& paths, UpdateStateDto state) const;

  // The executable to stage: the override, the macOS helper or bundle, or
  // the running program.
  core::Result<std::filesystem::path> resolve_helper_source_path(const PlatformInfo& platform) const;
};

UpdateStateDto scheduled_state(const UpdateStateDto& state, const HelperLaunchRequest& request,
                               UpdateInstallMode mode, core::Timestamp now);
UpdateStateDto validated_test_state(const UpdateStateDto& state, const HelperLaunchRequest& request,
                                    UpdateInstallMode mode, core::Timestamp now);
UpdateStateDto failed_state(const UpdateStateDto& state, const HelperLaunchRequest& request, UpdateInstallMode mode,
                            core::Timestamp now, const core::AppError& error);
UpdateStateDto failed_state_without_request(const UpdateStateDto& state, const core::AppError& error);

// A failure the helper has already recorded for this very installation
// (same log path) by the time the hand-shake is over.
std::optional<core::AppError> load_current_install_failure(const UpdatePaths& paths, const std::string& current_version,
                                                           const HelperLaunchRequest& request);

std::string install_failure_action(const std::string& code);

}  // namespace updater::install
