#include "updater/task_slot.hpp"

#include <utility>

#include "updater/errors.hpp"

namespace updater {

ActiveTaskGuard::ActiveTaskGuard(std::shared_ptr<TaskCell> cell, std::uint64_t task_id,
                                 CancelFlag cancel_flag)
    : cell_(std::move(cell)), task_id_(task_id), cancel_flag_(std::move(cancel_flag)) {}

ActiveTaskGuard::ActiveTaskGuard(ActiveTaskGuard&& other) noexcept
    : cell_(std::move(other.cell_)), task_id_(other.task_id_), cancel_flag_(std::move(other.cancel_flag_)) {}

ActiveTaskGuard& ActiveTaskGuard::operator=(ActiveTaskGuard&& other) noexcept {
  if (this != &other) {
    release();
    cell_ = std::move(other.cell_);
    task_id_ = other.task_id_;
    cancel_flag_ = std::move(other.cancel_flag_);
  }
  return *this;
}

ActiveTaskGuard::~ActiveTaskGuard() { release(); }

void ActiveTaskGuard::release() {
  if (!cell_) return;
  {
    std::lock_guard lock(cell_->mu);
    if (cell_->task && cell_->task->task_id == task_id_) cell_->task.reset();
  }
  cell_.reset();
  cancel_flag_.reset();
}

core::Result<ActiveTaskGuard> TaskSlot::begin_task(UpdateTaskKind kind) {
  std::lock_guard lock(cell_->mu);
  if (cell_->task) return errors::app_error("updateAlreadyRunning", "已有更新任务正在运行");
  const std::uint64_t id = cell_->next_task_id++;
  CancelFlag flag;
  if (kind == UpdateTaskKind::Download) flag = std::make_shared<std::atomic<bool>>(false);
  cell_->task = ActiveUpdateTask{id, flag, kind};
  return ActiveTaskGuard(cell_, id, flag);
}

core::Status TaskSlot::request_cancel() {
  std::lock_guard lock(cell_->mu);
  if (!cell_->task || cell_->task->kind != UpdateTaskKind::Download || !cell_->task->cancel_flag) {
    return errors::app_error("updateCancelUnavailable", "当前没有可取消的更新任务");
  }
  cell_->task->cancel_flag->store(true);
  return {};
}

std::optional<ActiveUpdateTask> TaskSlot::current() const {
  std::lock_guard lock(cell_->mu);
  return cell_->task;
}

}  // namespace updater
