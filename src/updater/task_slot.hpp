#pragma once

// The updater's single task slot: at most one check, download or install
// runs at a time, whoever started it (the page or the automatic check).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "core/result.hpp"

namespace updater {

enum class UpdateTaskKind { Check, Download, Install };

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

struct ActiveUpdateTask {
  std::uint64_t task_id = 0;
  CancelFlag cancel_flag;  // Download only
  UpdateTaskKind kind = UpdateTaskKind::Check;
};

// The shared cell; a guard keeps its own reference so the cell outlives
// any borrower.
struct TaskCell {
  std::mutex mu;
  std::optional<ActiveUpdateTask> task;
  std::uint64_t next_task_id = 1;  // advanced under `mu`
};

// Frees the slot when it goes out of scope, on every exit path of the task,
// but only while the slot still holds this guard's task.
class ActiveTaskGuard {
 public:
  ActiveTaskGuard(std::shared_ptr<TaskCell> cell, std::uint64_t task_id, CancelFlag cancel_flag);
  ActiveTaskGuard(ActiveTaskGuard&& other) noexcept;
  ActiveTaskGuard& operator=(ActiveTaskGuard&& other) noexcept;
  ActiveTaskGuard(const ActiveTaskGuard&) = delete;
  ActiveTaskGuard& operator=(const ActiveTaskGuard&) = delete;
  ~ActiveTaskGuard();

  std::uint64_t task_id() const { return task_id_; }
  const CancelFlag& cancel_flag() const { return cancel_flag_; }
  // Frees the slot now (idempotent).
  void release();

 private:
  std::shared_ptr<TaskCell> cell_;
  std::uint64_t task_id_ = 0;
  CancelFlag cancel_flag_;
};

class TaskSlot {
 public:
  // "updateAlreadyRunning" while another task holds the slot; a refused
  // claim uses up no task number.
  core::Result<ActiveTaskGuard> begin_task(UpdateTaskKind kind);
  // Raises the cancel flag of a running download, else
  // "updateCancelUnavailable". The download keeps the slot until it ends.
  core::Status request_cancel();
  std::optional<ActiveUpdateTask> current() const;

 private:
  std::shared_ptr<TaskCell> cell_ = std::make_shared<TaskCell>();
};

}  // namespace updater
