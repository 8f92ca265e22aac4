#pragma once

// The updater's one shared object: every update command, the automatic
// checks and the save round reach the updater through it. It lives from
// the setup hook until the process ends. It holds no settings: every reader
// loads "settings.json" again.

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/result.hpp"
#include "updater/cdk_store.hpp"
#include "updater/install_prepare.hpp"
#include "updater/paths.hpp"
#include "updater/settings.hpp"
#include "updater/task_slot.hpp"

namespace updater {

class UpdaterState {
 public:
  // The updates directory from the environment.
  explicit UpdaterState(std::string package_version);
  UpdaterState(std::string package_version, UpdatePaths paths, CdkStore cdk_store = {});

  const std::string& package_version() const { return package_version_; }
  const UpdatePaths& paths() const { return paths_; }
  const CdkStore& cdk_store() const { return cdk_store_; }

  // Start-up preparation of the updates directory: directories, settings,
  // state recovery, then the clean-up of partial downloads, staging
  // leftovers, old downloads and old logs. The first failure is returned;
  // what was done before it stays done.
  core::Status initialize();

  core::Result<ActiveTaskGuard> begin_task(UpdateTaskKind kind) { return tasks_.begin_task(kind); }
  core::Status request_cancel() { return tasks_.request_cancel(); }
  TaskSlot& tasks() { return tasks_; }

  // The stored settings with the access-key facts.
  core::Result<UpdateSettingsDto> settings();
  // Stores the page's record (interval limited to 1..720 hours; the stored
  // "lastAutoCheckAt" is kept) and answers what is now stored.
  core::Result<UpdateSettingsDto> save_settings(const UpdateSettingsDto& settings);
  // Whether a key is stored, and its length in bytes when it can be read.
  std::pair<bool, std::optional<std::uint32_t>> cdk_settings_info();

  InstallPrepareSlot& install_prepare() { return *install_prepare_; }
  // The shell's own rounds (quit, main-window close, clearing hidden
  // windows, a window closed from outside its page), apart from an
  // install's preparation so that neither expires the other.
  InstallPrepareSlot& save_rounds() { return *save_rounds_; }
  // Pages answer both kinds of round with the same command; the request
  // id tells them apart, so each slot keeps only its own.
  void report_install_prepare(const std::string& request_id, const std::string& label,
                              InstallPrepareWindowStatus status) {
    save_rounds_->report(request_id, label, status);
    install_prepare_->report(request_id, label, std::move(status));
  }
  InstallPrepareState poll_install_prepare(const std::string& request_id) const {
    return install_prepare_->poll(request_id);
  }
  void clear_install_prepare(const std::string& request_id) { install_prepare_->clear(request_id); }

 private:
  std::string package_version_;
  UpdatePaths paths_;
  CdkStore cdk_store_;
  TaskSlot tasks_;
  std::shared_ptr<InstallPrepareSlot> install_prepare_ = std::make_shared<InstallPrepareSlot>();
  std::shared_ptr<InstallPrepareSlot> save_rounds_ =
      std::make_shared<InstallPrepareSlot>(InstallPrepareSlot::Holds::ManySessions);
};

}  // namespace updater
