/*
 * Turns a saved update state into a running install helper and keeps the state file in step.
 * UpdateInstallService::run first builds a launch request from the state, platform and staged
 * helper, then passes it to the executor, then turns the result into a return value and a state
 * record. The record builders all start from carried_over, so package details survive an attempt
 * while traces of earlier attempts are dropped. In apply mode the scheduled record must be saved
 * before the launch, because the helper may write its own outcome to the same state afterwards.
 */
#include "updater/install/service.hpp"

#include <unistd.h>

#include <cstdlib>

#include "core/path_safety.hpp"
#include "core/text.hpp"
#include "updater/errors.hpp"
#include "updater/helper/markers.hpp"
#include "updater/install/staging.hpp"
#include "updater/install/target.hpp"
#include "updater/regular_file.hpp"

namespace updater::install {

namespace fs = std::filesystem;

namespace {

// Unset, invalid UTF-8 and blank values all come back as nullopt, so callers need only one test
// for "not configured".
std::optional<std::string> trimmed_env(const char* name) {
  const char* raw = std::getenv(name);
  if (!raw || !core::is_valid_utf8(raw)) return std::nullopt;
  std::string text(core::trim_unicode(raw));
  if (text.empty()) return std::nullopt;
  return text;
}

// Failed is accepted so that an installation can be retried without a new download, as long as the
// package fields are still present. prepare_request dereferences those optionals without further
// checks and relies on this test.
bool ready_to_install(const UpdateStateDto& s) {
  const bool status_ok = s.status == UpdateStatus::Downloaded || s.status == UpdateStatus::InstallScheduled ||
                         s.status == UpdateStatus::Failed;
  return status_ok && s.asset_path && s.asset_sha256 && s.asset_size && s.latest_version;
}

// Lossy: bytes that are not valid UTF-8 are replaced. Use the result for records, messages and
// comparison with other converted paths, not for opening files.
std::string path_text(const fs::path& p) { return core::to_lossy_utf8(p.native()); }

// What every record built here keeps of the state it started from.
UpdateStateDto carried_over(const UpdateStateDto& state) {
  // last_error and the install_* fields are left at their defaults on purpose: a new record must
  // not show the log path or error of an earlier attempt. A field added to the state is lost at
  // the next save unless it is copied here too.
  UpdateStateDto out;
  out.current_version = state.current_version;
  out.latest_version = state.latest_version;
  out.channel = state.channel;
  out.asset_name = state.asset_name;
  out.asset_path = state.asset_path;
  out.asset_sha256 = state.asset_sha256;
  out.asset_size = state.asset_size;
  out.asset_url = state.asset_url;
  out.source = state.source;
  out.checked_at = state.checked_at;
  out.downloaded_at = state.downloaded_at;
  return out;
}

UpdateErrorDto recorded_error(const core::AppError& error) {
  return UpdateErrorDto::from_error(error, install_failure_action(error.code));
}

// The package the helper will hash and run must be a regular file of our
// downloads directory, whatever the state file says.
core::Status check_package_place(const UpdatePaths& paths, const std::string& asset_path) {
  const fs::path asset(asset_path);
  // The place is tested first, so a path outside the downloads directory is not even opened. Both
  // failures give the same code, which install_failure_action maps to "retryDownload".
  if (core::is_proper_descendant(paths.downloads_dir(), asset) && open_regular_file(asset).ok()) return {};
  return errors::with_detail(errors::app_error("updateInstallAssetMissing", "更新包文件不存在或无法读取"), "assetPath",
                             asset_path);
}

// The checks run before stage_helper_copy, so a refused request leaves no staged files behind.
core::Result<HelperLaunchRequest> prepare_request(const UpdateInstallService& service, const UpdatePaths& paths,
                                                  const UpdateStateDto& state) {
  if (!ready_to_install(state)) return errors::app_error("updateInstallNotReady", "当前没有可安装的更新包");
  const PlatformInfo platform = service.platform_override
                                    ? *service.platform_override
                                    : platform::current_platform_with_version(state.current_version);
  QP_TRY(platform.ensure_in_app_updates_supported());
  QP_TRY(check_package_place(paths, *state.asset_path));
  QP_TRY_ASSIGN(fs::path target, resolve_install_target(platform));
  QP_TRY_ASSIGN(fs::path source, service.resolve_helper_source_path(platform));
  HelperLaunchRequest request;
  // The helper path comes from staging, not from source: the program that gets started is the
  // copy.
  QP_TRY_ASSIGN(request.helper_path, stage_helper_copy(paths, platform, source, *service.runner));
  auto& c = request.command;
  c.state_path = paths.root / "state.json";
  c.asset_path = *state.asset_path;
  c.asset_sha256 = *state.asset_sha256;
  c.target_path = target;
  c.log_path = build_log_path(paths, *state.latest_version);
  c.ready_path = build_ready_path(paths, *state.latest_version);
  c.current_version = state.current_version;
  c.target_version = *state.latest_version;
  c.asset_size = *state.asset_size;
  // The helper waits for this process, the application itself. For the watchdog the executor
  // replaces this value with the helper's own pid.
  c.wait_pid = static_cast<std::uint32_t>(::getpid());
  c.mode = service.mode == UpdateInstallMode::Test ? helper::UpdateHelperMode::Test : helper::UpdateHelperMode::Apply;
  c.install_kind = platform.install_kind;
  return request;
}

}  // namespace

nlohmann::ordered_json UpdateInstallResult::to_json() const {
  nlohmann::ordered_json j;
  j["status"] = status;
  // The key is present even without a log path; its value is then null.
  j["logPath"] = log_path ? nlohmann::ordered_json(*log_path) : nullptr;
  j["mode"] = mode;
  return j;
}

UpdateInstallService::UpdateInstallService(PlatformInfo platform, std::shared_ptr<InstallExecutor> executor_,
                                           UpdateInstallMode mode_)
    : platform_override(std::move(platform)), mode(mode_), executor(std::move(executor_)) {}

UpdateInstallService UpdateInstallService::from_env() {
  UpdateInstallService service;
  if (auto path = trimmed_env("TAMSEL_QUIREPAD_UPDATE_HELPER_PATH")) service.helper_path_override = *path;
  auto mode = trimmed_env("TAMSEL_QUIREPAD_UPDATE_HELPER_MODE");
  // An unset variable is an empty optional, which compares unequal to "test" and so selects Apply.
  // The comparison is case-sensitive: "TEST" also gives Apply.
  service.mode = mode == "test" ? UpdateInstallMode::Test : UpdateInstallMode::Apply;
  return service;
}

core::Result<fs::path> UpdateInstallService::resolve_helper_source_path(const PlatformInfo& platform) const {
  constexpr const char* kNotFound = "找不到更新安装助手可执行文件";
  // An override that does not exist is an error; it does not fall back to the platform's own
  // helper, so a mistyped path is noticed.
  if (helper_path_override) {
    if (helper::path_exists(*helper_path_override)) return *helper_path_override;
    return errors::with_detail(errors::app_error("updateHelperNotFound", kNotFound), "helperPath",
                               path_text(*helper_path_override));
  }
  // A macOS bundle has no fallback to the running program: either a candidate is found or the
  // error lists the paths that were tried.
  if (platform.install_kind == InstallKind::MacosAppBundle) {
    if (auto found = resolve_macos_helper_source_path(platform)) return *found;
    return build_helper_not_found_error(platform, kNotFound);
  }
  // Elsewhere the running program serves as its own helper; its copy is started with
  // "--update-helper" as first argument.
  if (platform.executable_path && helper::path_exists(*platform.executable_path)) {
    return fs::path(*platform.executable_path);
  }
  return errors::app_error("updateHelperNotFound", kNotFound);
}

// Maps an error code to the action stored with it. Codes are matched exactly and unlisted ones get
// "retryInstall": "updateInstallSpawnFailed", for example, is not in the table, so the package is
// kept and only the installation is tried again.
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

UpdateStateDto scheduled_state(const UpdateStateDto& state, const HelperLaunchRequest& request, UpdateInstallMode mode,
                               core::Timestamp now) {
  UpdateStateDto out = carried_over(state);
  out.status = UpdateStatus::InstallScheduled;
  out.install_log_path = path_text(request.command.log_path);
  out.install_mode = mode;
  out.install_scheduled_at = now;
  return out;
}

// The status goes back to Downloaded, which ready_to_install accepts, so a test run leaves the
// package installable.
UpdateStateDto validated_test_state(const UpdateStateDto& state, const HelperLaunchRequest& request,
                                    UpdateInstallMode mode, core::Timestamp now) {
  UpdateStateDto out = carried_over(state);
  out.status = UpdateStatus::Downloaded;
  out.install_log_path = path_text(request.command.log_path);
  out.install_mode = mode;
  out.install_started_at = now;
  return out;
}

// For failures after a request exists: the log path ties the record to this attempt. The time is
// the one run took before the launch, so it does not include the wait for the handshake.
UpdateStateDto failed_state(const UpdateStateDto& state, const HelperLaunchRequest& request, UpdateInstallMode mode,
                            core::Timestamp now, const core::AppError& error) {
  UpdateStateDto out = carried_over(state);
  out.status = UpdateStatus::Failed;
  out.install_log_path = path_text(request.command.log_path);
  out.install_mode = mode;
  out.install_started_at = now;
  out.last_error = recorded_error(error);
  return out;
}

// For failures while the request was being prepared, when there is no log path or start time to
// record.
UpdateStateDto failed_state_without_request(const UpdateStateDto& state, const core::AppError& error) {
  UpdateStateDto out = carried_over(state);
  out.status = UpdateStatus::Failed;
  out.last_error = recorded_error(error);
  return out;
}

std::optional<core::AppError> load_current_install_failure(const UpdatePaths& paths,
                                                           const std::string& current_version,
                                                           const HelperLaunchRequest& request) {
  auto loaded = state::load_with_current_version(paths, current_version);
  // A state that cannot be loaded counts as "no failure recorded"; run then reports the
  // installation as scheduled.
  if (!loaded.ok()) return std::nullopt;
  const auto& s = *loaded;
  // The log path identifies the attempt. A Failed record with another log path belongs to an
  // earlier installation and is ignored. Both sides went through path_text, so paths with invalid
  // UTF-8 still compare equal.
  if (s.status == UpdateStatus::Failed && s.install_log_path == path_text(request.command.log_path) && s.last_error) {
    return errors::app_error(s.last_error->code, s.last_error->message);
  }
  return std::nullopt;
}

core::Result<UpdateInstallResult> UpdateInstallService::run(const UpdatePaths& paths, UpdateStateDto state) const {
  auto prepared = prepare_request(*this, paths, state);
  if (!prepared.ok()) {
    // If this save fails, its error is returned in place of the preparation error.
    QP_TRY(state::save(paths, failed_state_without_request(state, prepared.error())));
    return std::move(prepared).error();
  }
  const HelperLaunchRequest& request = *prepared;
  const core::Timestamp now = core::now_utc();
  const std::string log_text = path_text(request.command.log_path);

  // Saved before the launch: written later, it could overwrite a failure the helper has already
  // recorded. If the save fails, no helper is started. Test mode skips it, so the state is not
  // touched until the test run has ended.
  if (mode == UpdateInstallMode::Apply) QP_TRY(state::save(paths, scheduled_state(state, request, mode, now)));

  if (auto launched = executor->execute(request); !launched.ok()) {
    QP_TRY(state::save(paths, failed_state(state, request, mode, now, launched.error())));
    return launched.error();
  }

  if (mode == UpdateInstallMode::Test) {
    QP_TRY(state::save(paths, validated_test_state(state, request, mode, now)));
    return UpdateInstallResult{UpdateStatus::Downloaded, log_text, UpdateInstallMode::Test};
  }
  // The handshake only proves that the helper started. It may have failed since, and that failure
  // is returned without another save because it was read from the state file.
  if (auto recorded = load_current_install_failure(paths, state.current_version, request)) return *recorded;
  return UpdateInstallResult{UpdateStatus::InstallScheduled, log_text, UpdateInstallMode::Apply};
}

}  // namespace updater::install
