#pragma once

// The package download: a plan for one source from the state the last
// check left (the stored address, GitHub release data, a local manifest or
// the MirrorChyan service), the verified transfer, and one fallback from
// MirrorChyan to GitHub. Every failure is recorded in "state.json".

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "updater/download/cleanup.hpp"
#include "updater/download/transfer.hpp"
#include "updater/paths.hpp"
#include "updater/platform.hpp"
#include "updater/state.hpp"
#include "updater/task_slot.hpp"
#include "updater/types.hpp"

namespace updater::download {

// Every progress record of a running download goes here.
using ProgressSink = std::function<void(const UpdateDownloadProgressDto&)>;

// The answer of a finished download; all four keys are always written.
struct UpdateDownloadResult {
  UpdateStatus status = UpdateStatus::Downloaded;
  std::optional<std::string> version;
  std::optional<std::string> asset_path;
  std::optional<DownloadSourceUsed> source;

  nlohmann::ordered_json to_json() const;
};

class UpdateDownloadService {
 public:
  // A local release manifest standing in for GitHub release data.
  std::optional<std::filesystem::path> github_manifest_path;
  // Downloads as if running on this platform (tests).
  std::optional<PlatformInfo> platform_override;
  std::optional<std::string> mirror_chyan_cdk;
  // Where the release services and packages are and how retries wait;
  // the shipped program uses the compiled-in settings.
  TransferContext transfer;

  // Downloads the package the last check found, from `requested` or the
  // source the state names, else GitHub. Every failure is saved in
  // "state.json" with the action the page offers; a raised cancel flag
  // ends it with "updateDownloadCancelled".
  core::Result<UpdateDownloadResult> run(const UpdatePaths& paths, UpdateStateDto state,
                                         std::optional<DownloadSourceUsed> requested,
                                         const CancelFlag& cancel, const ProgressSink& progress) const;

  // The plan for one source; writes nothing.
  core::Result<DownloadPlan> resolve_plan_for_source(const UpdatePaths& paths, const UpdateStateDto& state,
                                                     DownloadSourceUsed source) const;
  core::Result<DownloadPlan> resolve_github_plan(const UpdatePaths& paths, const UpdateStateDto& state) const;

  core::Result<UpdateDownloadResult> download_with_persisted_plan(const UpdatePaths& paths,
                                                                  const UpdateStateDto& state,
                                                                  const DownloadPlan& plan, const CancelFlag& cancel,
                                                                  const ProgressSink& progress) const;

  PlatformInfo running_platform() const;
};

// The states to save for a failure, after a plan was made or before.
UpdateStateDto failed_state(const UpdateStateDto& state, const DownloadPlan& plan, const core::AppError& error);
UpdateStateDto failed_state_without_plan(const UpdateStateDto& state, const core::AppError& error);
std::string download_failure_action(const std::string& code);

}  // namespace updater::download
