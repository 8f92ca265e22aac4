#pragma once

// The bodies of the update commands and of the automatic check. They run
// on worker threads (the automatic check on its own thread), except the
// short ones, which the dispatcher runs on the main thread.

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "updater/check/service.hpp"
#include "updater/download/service.hpp"
#include "updater/install/service.hpp"
#include "updater/install_prepare.hpp"
#include "updater/settings.hpp"
#include "updater/state.hpp"
#include "updater/updater_state.hpp"

namespace updater::commands {

// Announces a check to every page: a copy of the state with the running
// copy's install kind.
class UpdateCheckEmitter {
 public:
  virtual ~UpdateCheckEmitter() = default;
  virtual void emit_checking(const UpdateStateDto& state) = 0;
  virtual void emit_checked(const UpdateStateDto& state) = 0;
};

// The three services as the commands run them; the real ones are built
// from the environment for every call, tests hand in their own.
class UpdateServices {
 public:
  virtual ~UpdateServices() = default;
  virtual core::Result<check::UpdateCheckResult> check(const UpdatePaths& paths, bool manual,
                                                       const std::string& version,
                                                       std::optional<std::string> cdk);
  virtual core::Result<download::UpdateDownloadResult> download(
      const UpdatePaths& paths, UpdateStateDto state, std::optional<DownloadSourceUsed> source,
      const CancelFlag& cancel, const download::ProgressSink& progress, std::optional<std::string> cdk);
  virtual core::Result<install::UpdateInstallResult> install(const UpdatePaths& paths, UpdateStateDto state);
};

// What the commands need of the running application.
class UpdateHost : public UpdateCheckEmitter {
 public:
  // Sends an event to every page.
  virtual void emit(const std::string& event, const nlohmann::ordered_json& payload) = 0;
  virtual PrepareWindows& prepare_windows() = 0;
  virtual WaitClock& wait_clock() { return system_wait_clock(); }
  virtual UpdateServices& services() = 0;
  // Just before an applied install ends the application: lets the main
  // window's close through instead of hiding it.
  virtual void mark_quitting() = 0;
  // Ends the process with status 0 shortly (schedule_force_terminate_self).
  virtual void terminate_soon() = 0;

  void emit_checking(const UpdateStateDto& state) override;
  void emit_checked(const UpdateStateDto& state) override;
};

// --- check ---------------------------------------------------------------
core::Result<UpdateStateDto> prepare_update_check_state(const UpdatePaths& paths, const std::string& version);
core::Result<check::UpdateCheckResult> finalize_update_check(UpdateHost& host, const UpdatePaths& paths,
                                                             bool manual, const std::string& version,
                                                             core::Result<check::UpdateCheckResult> outcome);
// "update_check".
core::Result<check::UpdateCheckResult> update_check(UpdaterState& state, UpdateHost& host, bool manual);
// The automatic check: the same road, never "update://error".
core::Result<check::UpdateCheckResult> run_automatic_update_check(UpdaterState& state, UpdateHost& host);

// --- download ------------------------------------------------------------
core::Result<DownloadSourceUsed> parse_download_source(const std::string& text);
// The failure as the page should see it: the record the failing service
// saved, else the error with `action`.
UpdateErrorDto load_saved_error_payload(const UpdatePaths& paths, const core::AppError& error,
                                        const std::string& action, const std::string& version);
// "update_download".
core::Result<download::UpdateDownloadResult> update_download(UpdaterState& state, UpdateHost& host,
                                                             std::optional<std::string> source);

// --- install -------------------------------------------------------------
// "update_install".
core::Result<install::UpdateInstallResult> update_install(UpdaterState& state, UpdateHost& host);

// --- short commands (main thread) -----------------------------------------
core::Result<UpdateStateDto> update_status(UpdaterState& state);
core::Result<UpdateSettingsDto> update_settings_save(UpdaterState& state, const UpdateSettingsDto& settings);
core::Status update_mirror_chyan_cdk_set(UpdaterState& state, std::string cdk);

}  // namespace updater::commands
