#pragma once

// The updater's one shared object: every update command, the automatic
// checks and the save round reach the updater through it. It lives from
// the setup hook until the process ends.

#include <memory>
#include <string>

#include "updater/install_prepare.hpp"
#include "updater/task_slot.hpp"

namespace updater {

class UpdaterState {
 public:
  explicit UpdaterState(std::string package_version) : package_version_(std::move(package_version)) {}

  const std::string& package_version() const { return package_version_; }

  core::Result<ActiveTaskGuard> begin_task(UpdateTaskKind kind) { return tasks_.begin_task(kind); }
  core::Status request_cancel() { return tasks_.request_cancel(); }
  TaskSlot& tasks() { return tasks_; }

  InstallPrepareSlot& install_prepare() { return *install_prepare_; }
  void report_install_prepare(const std::string& request_id, const std::string& label,
                              InstallPrepareWindowStatus status) {
    install_prepare_->report(request_id, label, std::move(status));
  }
  InstallPrepareState poll_install_prepare(const std::string& request_id) const {
    return install_prepare_->poll(request_id);
  }
  void clear_install_prepare(const std::string& request_id) { install_prepare_->clear(request_id); }

 private:
  std::string package_version_;
  TaskSlot tasks_;
  std::shared_ptr<InstallPrepareSlot> install_prepare_ = std::make_shared<InstallPrepareSlot>();
};

}  // namespace updater
