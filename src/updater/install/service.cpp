#include "updater/install/service.hpp"

#include <cstdlib>

#include "core/text.hpp"
#include "updater/errors.hpp"

namespace updater::install {

namespace {

std::optional<std::string> trimmed_env(const char* name) {
  const char* raw = std::getenv(name);
  if (!raw || !core::is_valid_utf8(raw)) return std::nullopt;
  std::string text(core::trim_unicode(raw));
  if (text.empty()) return std::nullopt;
  return text;
}

bool ready_to_install(const UpdateStateDto& s) {
  const bool status_ok = s.status == UpdateStatus::Downloaded || s.status == UpdateStatus::InstallScheduled ||
                         s.status == UpdateStatus::Failed;
  return status_ok && s.asset_path && s.asset_sha256 && s.asset_size && s.latest_version;
}

}  // namespace

nlohmann::ordered_json UpdateInstallResult::to_json() const {
  nlohmann::ordered_json j;
  j["status"] = status;
  j["logPath"] = log_path ? nlohmann::ordered_json(*log_path) : nullptr;
  j["mode"] = mode;
  return j;
}

UpdateInstallService UpdateInstallService::from_env() {
  UpdateInstallService service;
  if (auto path = trimmed_env("TAMSEL_QUIREPAD_UPDATE_HELPER_PATH")) service.helper_path_override = *path;
  auto mode = trimmed_env("TAMSEL_QUIREPAD_UPDATE_HELPER_MODE");
  service.mode = mode == "test" ? UpdateInstallMode::Test : UpdateInstallMode::Apply;
  return service;
}

std::string install_failure_action(const std::string& code) {
  static const std::pair<const char*, const char*> kActions[] = {
      {"updatePortableManualOnly", "useSupportedInstall"},
      {"updateStoreManagedManualOnly", "useSupportedInstall"},
      {"updatePlatformUnsupported", "useSupportedInstall"},
      {"updateInstallAssetMissing", "retryDownload"},
      {"updateInstallAssetSizeMismatch", "retryDownload"},
      {"updateInstallAssetHashMismatch", "retryDownload"},
      {"updateInstallAssetExtractFailed", "retryDownload"},
  };
  for (const auto& [c, action] : kActions) {
    if (code == c) return action;
  }
  return "retryInstall";
}

UpdateStateDto failed_state_without_request(const UpdateStateDto& state, const core::AppError& error) {
  UpdateStateDto failed;
  failed.status = UpdateStatus::Failed;
  failed.current_version = state.current_version;
  failed.latest_version = state.latest_version;
  failed.channel = state.channel;
  failed.asset_name = state.asset_name;
  failed.asset_path = state.asset_path;
  failed.asset_sha256 = state.asset_sha256;
  failed.asset_size = state.asset_size;
  failed.asset_url = state.asset_url;
  failed.source = state.source;
  failed.checked_at = state.checked_at;
  failed.downloaded_at = state.downloaded_at;
  failed.last_error = UpdateErrorDto::from_error(error, install_failure_action(error.code));
  return failed;
}

core::Result<UpdateInstallResult> UpdateInstallService::run(const UpdatePaths& paths,
                                                            UpdateStateDto state) const {
  core::AppError error;
  if (!ready_to_install(state)) {
    error = errors::app_error("updateInstallNotReady", "当前没有可安装的更新包");
  } else {
    const PlatformInfo platform = platform_override
                                      ? *platform_override
                                      : platform::current_platform_with_version(state.current_version);
    auto supported = platform.ensure_in_app_updates_supported();
    // Staging and starting the helper are not part of this build.
    error = supported.ok()
                ? errors::app_error("updatePlatformUnsupported", "当前平台或安装形态暂不支持应用内更新")
                : supported.error();
  }
  QP_TRY(state::save(paths, failed_state_without_request(state, error)));
  return error;
}

}  // namespace updater::install
