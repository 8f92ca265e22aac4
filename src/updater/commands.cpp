#include "updater/commands.hpp"

#include "core/text.hpp"
#include "core/time.hpp"
#include "updater/errors.hpp"
#include "updater/platform.hpp"
#include "updater/terminate.hpp"

namespace updater::commands {

namespace {

// The page sees the install kind of the running copy, whatever the file says.
UpdateStateDto with_running_install_kind(UpdateStateDto state) {
  state.install_kind = platform::current_install_kind();
  return state;
}

// A step that throws instead of answering is a task that could not be
// joined: `code` with `prefix` and the failure's text, never a crash of the
// worker. `joined` tells the two apart.
template <class F>
auto run_step(F&& step, const char* code, const char* prefix, bool& joined) -> decltype(step()) {
  joined = true;
  try {
    return step();
  } catch (const std::exception& e) {
    joined = false;
    return errors::app_error(code, std::string(prefix) + e.what());
  }
}

void emit_error(UpdateHost& host, const UpdateErrorDto& payload) {
  host.emit("update://error", payload.to_json());
}

}  // namespace

// --- services ------------------------------------------------------------

core::Result<check::UpdateCheckResult> UpdateServices::check(const UpdatePaths& paths, bool manual,
                                                             const std::string& version,
                                                             std::optional<std::string> cdk) {
  auto service = check::UpdateCheckService::from_env();
  service.set_mirror_chyan_cdk(std::move(cdk));
  return service.run(paths, manual, version);
}

core::Result<download::UpdateDownloadResult> UpdateServices::download(
    const UpdatePaths& paths, UpdateStateDto state, std::optional<DownloadSourceUsed> source,
    const CancelFlag& cancel, const download::ProgressSink& progress, std::optional<std::string> cdk) {
  download::UpdateDownloadService service;
  service.github_manifest_path = check::env_manifest_path("TAMSEL_QUIREPAD_UPDATE_GITHUB_MANIFEST_PATH");
  service.mirror_chyan_cdk = std::move(cdk);
  return service.run(paths, std::move(state), source, cancel, progress);
}

core::Result<install::UpdateInstallResult> UpdateServices::install(const UpdatePaths& paths,
                                                                   UpdateStateDto state) {
  return install::UpdateInstallService::from_env().run(paths, std::move(state));
}

void UpdateHost::emit_checking(const UpdateStateDto& state) {
  emit("update://checking", with_running_install_kind(state).to_json());
}

void UpdateHost::emit_checked(const UpdateStateDto& state) {
  emit("update://checked", with_running_install_kind(state).to_json());
}

// --- check ---------------------------------------------------------------

core::Result<UpdateStateDto> prepare_update_check_state(const UpdatePaths& paths,
                                                        const std::string& version) {
  QP_TRY_ASSIGN(UpdateStateDto state, state::load_with_current_version(paths, version));
  state.status = UpdateStatus::Checking;
  state.checked_at = core::now_utc();
  state.last_error.reset();
  QP_TRY(state::save_with_current_version(paths, state, version));
  return state;
}

core::Result<check::UpdateCheckResult> finalize_update_check(UpdateHost& host, const UpdatePaths& paths,
                                                             bool manual, const std::string& version,
                                                             core::Result<check::UpdateCheckResult> outcome) {
  auto reloaded = state::load_with_current_version(paths, version);
  if (reloaded.ok()) host.emit_checked(*reloaded);
  if (outcome.ok()) return outcome;
  const core::AppError& error = outcome.error();
  UpdateErrorDto payload = reloaded.ok() && reloaded->last_error
                               ? *reloaded->last_error
                               : UpdateErrorDto::from_error(error, std::string("retry"));
  if (manual) emit_error(host, payload);
  return outcome;
}

namespace {

core::Result<check::UpdateCheckResult> run_check(UpdaterState& state, UpdateHost& host, bool manual) {
  QP_TRY_ASSIGN(ActiveTaskGuard guard, state.begin_task(UpdateTaskKind::Check));
  const UpdatePaths paths = state.paths();
  const std::string version = state.package_version();
  std::optional<std::string> cdk = state.cdk_store().get_cdk();
  bool joined = true;
  QP_TRY_ASSIGN(UpdateStateDto prepared,
                run_step([&] { return prepare_update_check_state(paths, version); },
                         "updateCheckTaskJoinFailed", "准备检查更新任务失败：", joined));
  host.emit_checking(prepared);
  auto outcome = run_step([&] { return host.services().check(paths, manual, version, std::move(cdk)); },
                          "updateCheckTaskJoinFailed", "检查更新任务执行失败：", joined);
  // The slot is free before the pages hear the outcome.
  guard.release();
  if (!joined) return outcome;
  return finalize_update_check(host, paths, manual, version, std::move(outcome));
}

}  // namespace

core::Result<check::UpdateCheckResult> update_check(UpdaterState& state, UpdateHost& host, bool manual) {
  return run_check(state, host, manual);
}

core::Result<check::UpdateCheckResult> run_automatic_update_check(UpdaterState& state, UpdateHost& host) {
  return run_check(state, host, false);
}

// --- download ------------------------------------------------------------

core::Result<DownloadSourceUsed> parse_download_source(const std::string& text) {
  const std::string_view trimmed = core::trim_unicode(text);
  if (trimmed == "github") return DownloadSourceUsed::Github;
  if (trimmed == "mirrorChyan") return DownloadSourceUsed::MirrorChyan;
  return errors::with_detail(errors::app_error("updateDownloadSourceInvalid", "无效的下载源参数"), "source",
                             text);
}

UpdateErrorDto load_saved_error_payload(const UpdatePaths& paths, const core::AppError& error,
                                        const std::string& action, const std::string& version) {
  auto loaded = state::load_with_current_version(paths, version);
  if (loaded.ok() && loaded->last_error) return *loaded->last_error;
  return UpdateErrorDto::from_error(error, action);
}

core::Result<download::UpdateDownloadResult> update_download(UpdaterState& state, UpdateHost& host,
                                                             std::optional<std::string> source_text) {
  std::optional<DownloadSourceUsed> source;
  if (source_text) {
    QP_TRY_ASSIGN(source, parse_download_source(*source_text));
  }
  QP_TRY_ASSIGN(ActiveTaskGuard guard, state.begin_task(UpdateTaskKind::Download));
  const UpdatePaths paths = state.paths();
  const std::string version = state.package_version();
  const CancelFlag cancel = guard.cancel_flag();
  std::optional<std::string> cdk = state.cdk_store().get_cdk();
  const download::ProgressSink progress = [&host](const UpdateDownloadProgressDto& p) {
    host.emit("update://download-progress", p.to_json());
  };
  bool joined = true;
  auto outcome = run_step(
      [&]() -> core::Result<download::UpdateDownloadResult> {
        QP_TRY_ASSIGN(UpdateStateDto loaded, state::load_with_current_version(paths, version));
        return host.services().download(paths, std::move(loaded), source, cancel, progress, std::move(cdk));
      },
      "updateDownloadTaskJoinFailed", "下载任务执行失败：", joined);
  guard.release();
  if (!joined) return outcome;
  if (outcome.ok()) {
    if (auto reloaded = state::load_with_current_version(paths, version); reloaded.ok()) {
      host.emit("update://download-finished", with_running_install_kind(*reloaded).to_json());
    }
    return outcome;
  }
  emit_error(host, load_saved_error_payload(paths, outcome.error(), "retryDownload", version));
  return outcome;
}

// --- install -------------------------------------------------------------

core::Result<install::UpdateInstallResult> update_install(UpdaterState& state, UpdateHost& host) {
  QP_TRY_ASSIGN(ActiveTaskGuard guard, state.begin_task(UpdateTaskKind::Install));
  const UpdatePaths paths = state.paths();
  const std::string version = state.package_version();

  const std::string request_id = begin_install_prepare(state.install_prepare(), host.prepare_windows());
  core::Status saved = wait_for_install_prepare(state.install_prepare(), host.prepare_windows(), request_id,
                                                host.wait_clock());
  state.clear_install_prepare(request_id);
  if (!saved.ok()) {
    emit_error(host, load_saved_error_payload(paths, saved.error(), "retryInstall", version));
    return std::move(saved).error();
  }

  bool joined = true;
  auto outcome = run_step(
      [&]() -> core::Result<install::UpdateInstallResult> {
        QP_TRY_ASSIGN(UpdateStateDto loaded, state::load_with_current_version(paths, version));
        return host.services().install(paths, std::move(loaded));
      },
      "updateInstallTaskJoinFailed", "安装任务执行失败：", joined);
  guard.release();
  if (!joined) return outcome;
  if (!outcome.ok()) {
    emit_error(host, load_saved_error_payload(paths, outcome.error(), "retryInstall", version));
    return outcome;
  }

  auto reloaded = state::load_with_current_version(paths, version);
  if (reloaded.ok()) host.emit("update://install-finished", with_running_install_kind(*reloaded).to_json());
  // The helper takes over once this process is gone, unless it already
  // recorded a failure of this installation.
  const bool helper_failed = reloaded.ok() && reloaded->status == UpdateStatus::Failed;
  if (outcome->mode == UpdateInstallMode::Apply && !helper_failed) {
    host.mark_quitting();
    host.terminate_soon();
  }
  return outcome;
}

// --- short commands --------------------------------------------------------

core::Result<UpdateStateDto> update_status(UpdaterState& state) {
  QP_TRY_ASSIGN(UpdateStateDto loaded,
                state::load_with_current_version(state.paths(), state.package_version()));
  return with_running_install_kind(std::move(loaded));
}

core::Result<UpdateSettingsDto> update_settings_save(UpdaterState& state, const UpdateSettingsDto& settings) {
  if (platform::current_install_kind() == InstallKind::WindowsMsix) {
    return errors::app_error("updateStoreManagedManualOnly",
                             "此版本由 Microsoft Store 管理更新，请在 Microsoft Store 中获取更新");
  }
  return state.save_settings(settings);
}

core::Status update_mirror_chyan_cdk_set(UpdaterState& state, std::string cdk) {
  return state.cdk_store().set_cdk(std::move(cdk));
}

}  // namespace updater::commands
