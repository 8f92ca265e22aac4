#pragma once

#include <chrono>
#include <filesystem>

#include "core/result.hpp"
#include "updater/helper/command.hpp"

namespace updater::install {

// What the install service hands to its executor: the staged helper and
// the options it runs with.
struct HelperLaunchRequest {
  std::filesystem::path helper_path;
  helper::UpdateHelperCommand command;
};

class InstallExecutor {
 public:
  virtual ~InstallExecutor() = default;
  // Succeeds once the helper runs, has written its ready marker and (apply
  // mode) its watchdog has been started.
  virtual core::Status execute(const HelperLaunchRequest& request) = 0;
};

// Starts the helper for real: standard streams on the null device, nothing
// else inherited; waits for its ready marker; starts the watchdog.
class ProcessInstallExecutor final : public InstallExecutor {
 public:
  std::chrono::milliseconds handshake{30'000};
  std::chrono::milliseconds poll{100};

  core::Status execute(const HelperLaunchRequest& request) override;
};

}  // namespace updater::install
