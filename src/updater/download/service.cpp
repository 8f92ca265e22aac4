#include "updater/download/service.hpp"

#include "updater/errors.hpp"

namespace updater::download {

nlohmann::ordered_json UpdateDownloadResult::to_json() const {
  nlohmann::ordered_json j;
  j["status"] = status;
  j["version"] = version ? nlohmann::ordered_json(*version) : nullptr;
  j["assetPath"] = asset_path ? nlohmann::ordered_json(*asset_path) : nullptr;
  j["source"] = source ? nlohmann::ordered_json(*source) : nullptr;
  return j;
}

PlatformInfo UpdateDownloadService::running_platform() const {
  return platform_override ? *platform_override : platform::current_platform();
}

std::string download_failure_action(const std::string& code) {
  static const std::pair<const char*, const char*> kActions[] = {
      {"updateDownloadUrlInvalid", "configureUpdateSource"},
      {"updateDownloadUrlNotAllowed", "configureUpdateSource"},
      {"updateDownloadManifestUnreadable", "configureUpdateSource"},
      {"updateDownloadManifestUnavailable", "configureUpdateSource"},
      {"updatePlatformUnsupported", "useSupportedInstall"},
      {"updatePortableManualOnly", "useSupportedInstall"},
      {"updateStoreManagedManualOnly", "useSupportedInstall"},
  };
  for (const auto& [c, action] : kActions) {
    if (code == c) return action;
  }
  return "retryDownload";
}

UpdateStateDto failed_state_without_plan(const UpdateStateDto& state, const core::AppError& error) {
  UpdateStateDto failed;
  failed.status = UpdateStatus::Failed;
  failed.current_version = state.current_version;
  failed.latest_version = state.latest_version;
  failed.channel = state.channel;
  failed.asset_name = state.asset_name;
  failed.asset_sha256 = state.asset_sha256;
  failed.asset_size = state.asset_size;
  failed.asset_url = state.asset_url;
  failed.source = state.source;
  failed.checked_at = state.checked_at;
  failed.last_error = UpdateErrorDto::from_error(error, download_failure_action(error.code));
  return failed;
}

core::Result<UpdateDownloadResult> UpdateDownloadService::run(const UpdatePaths& paths, UpdateStateDto state,
                                                              std::optional<DownloadSourceUsed>,
                                                              const CancelFlag&, const ProgressSink&) const {
  core::AppError error;
  if (auto supported = running_platform().ensure_in_app_updates_supported(); !supported.ok()) {
    error = supported.error();
  } else if (!state.latest_version || !state.asset_name || !state.asset_size) {
    error = errors::app_error("updateDownloadNotReady", "当前没有可下载的更新包");
  } else {
    // Planning and transferring a package are not part of this build.
    error = errors::app_error("updatePlatformUnsupported", "当前平台或安装形态暂不支持应用内更新");
  }
  QP_TRY(state::save(paths, failed_state_without_plan(state, error)));
  return error;
}

}  // namespace updater::download
