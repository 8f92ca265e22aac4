#include "updater/task_slot.hpp"

#include <gtest/gtest.h>

namespace {

using updater::UpdateTaskKind;

TEST(TaskSlot, OneTaskAtATimeNumberedFromOne) {
  updater::TaskSlot slot;
  {
    auto check = slot.begin_task(UpdateTaskKind::Check);
    ASSERT_TRUE(check.ok());
    EXPECT_EQ(check->task_id(), 1u);
    EXPECT_FALSE(check->cancel_flag());
    for (auto kind : {UpdateTaskKind::Check, UpdateTaskKind::Download, UpdateTaskKind::Install}) {
      auto refused = slot.begin_task(kind);
      ASSERT_FALSE(refused.ok());
      EXPECT_EQ(refused.error().code, "updateAlreadyRunning");
      EXPECT_EQ(refused.error().message, "已有更新任务正在运行");
    }
  }
  auto download = slot.begin_task(UpdateTaskKind::Download);
  ASSERT_TRUE(download.ok());
  EXPECT_EQ(download->task_id(), 2u) << "a refused claim uses up no number";
  ASSERT_TRUE(download->cancel_flag());
  EXPECT_FALSE(download->cancel_flag()->load());
}

TEST(TaskSlot, CancelReachesOnlyARunningDownload) {
  updater::TaskSlot slot;
  EXPECT_EQ(slot.request_cancel().error().code, "updateCancelUnavailable");
  for (auto kind : {UpdateTaskKind::Check, UpdateTaskKind::Install}) {
    auto guard = slot.begin_task(kind);
    auto refused = slot.request_cancel();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "当前没有可取消的更新任务");
  }
  auto download = slot.begin_task(UpdateTaskKind::Download);
  EXPECT_TRUE(slot.request_cancel().ok());
  EXPECT_TRUE(slot.request_cancel().ok());
  EXPECT_TRUE(download->cancel_flag()->load());
  EXPECT_TRUE(slot.current().has_value()) << "the download keeps the slot until it ends";
}

TEST(TaskSlot, AStaleGuardLeavesANewerTaskAlone) {
  auto cell = std::make_shared<updater::TaskCell>();
  cell->task = updater::ActiveUpdateTask{2, nullptr, UpdateTaskKind::Install};
  { updater::ActiveTaskGuard stale(cell, 1, nullptr); }
  ASSERT_TRUE(cell->task.has_value());
  EXPECT_EQ(cell->task->task_id, 2u);
  { updater::ActiveTaskGuard own(cell, 2, nullptr); }
  EXPECT_FALSE(cell->task.has_value());
}

}  // namespace
