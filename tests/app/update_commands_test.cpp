/*
 * Sends update commands through the dispatcher as a named window would, then checks both the reply
 * and what the updater state holds afterwards. The context is made of fakes plus a pointer to a
 * real updater state, so a test can open a session or poll it directly, beside the calls that act
 * on it. No test here runs the queued tasks, so a long command shows up only as an entry in the
 * queue.
 */
#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "fakes.hpp"
#include "updater/updater_state.hpp"

namespace {

using nlohmann::json;
using test_support::CallLog;
using test_support::LoggingResponder;

class UpdateCommandsTest : public ::testing::Test {
 protected:
  // Dispatch has to return true even for calls that are refused: a refusal shows in the
  // responder's `ok` and `result`, not in the return value.
  std::shared_ptr<LoggingResponder> call(const std::string& command, json args,
                                         const std::string& label = "main") {
    framework::InvokeRequest request;
    request.command = command;
    request.args = std::move(args);
    request.window_label = label;
    auto responder = std::make_shared<LoggingResponder>(log);
    EXPECT_TRUE(dispatcher.dispatch(request, responder));
    return responder;
  }

  // Members are built from top to bottom, and the later ones use the earlier: the events need the
  // log, the key store takes its name from the temporary directory, the state needs both of those,
  // and the context and dispatcher come last. Moving one above something it uses would hand it an
  // object not yet built.
  CallLog log;
  test_support::FakeEvents events{log};
  test_support::FakeAssets assets;
  test_support::FakeTasks tasks;
  test_support::FakeDesktop desktop;
  test_support::FakeWindows windows;
  test_support::TempDir tmp;
  // An entry of its own, never the application's.
  updater::CdkStore cdk{"tamsel-quirepad-test-" + tmp.path().filename().string(), "mirrorchyan-cdk"};
  updater::UpdaterState state{"1.2.0", updater::UpdatePaths{tmp.path()}, cdk};
  app::AppContext ctx{events, assets, tasks, desktop, windows, &state};
  app::Dispatcher dispatcher{ctx, app::application_commands()};
};

TEST_F(UpdateCommandsTest, PrepareReportCountsForTheSendingWindow) {
  state.install_prepare().start("r1", {"main", "notepad-1"});
  // A page naming another window still reports only for itself.
  auto r = call("update_install_prepare_report",
                {{"requestId", "r1"}, {"windowLabel", "main"}, {"status", "failed"}}, "notepad-1");
  ASSERT_TRUE(r->ok) << r->result.dump();
  EXPECT_EQ(r->result, nullptr);
  // One failed window fails the whole session, although main has not answered yet. The report
  // carried no message, so the text checked below is filled in for it.
  auto polled = state.poll_install_prepare("r1");
  EXPECT_EQ(polled.kind, updater::InstallPrepareState::Failed);
  EXPECT_EQ(polled.window_label, "notepad-1");
  EXPECT_EQ(polled.message, "窗口未能完成安装前保存");

  EXPECT_TRUE(call("update_install_prepare_report",
                   {{"requestId", "r1"}, {"windowLabel", "x"}, {"status", "ready"}, {"message", "ignored"}},
                   "notepad-1")
                  ->ok);
  EXPECT_TRUE(call("update_install_prepare_report",
                   {{"requestId", "stale"}, {"windowLabel", "main"}, {"status", "failed"}}, "main")
                  ->ok)
      << "a report for no session still succeeds";
  // Only main is left: the ready report counted for notepad-1, its sender, not for the "x" it
  // named. The stale report came from main as a failure, so matching it by window alone would have
  // failed this session.
  EXPECT_EQ(state.poll_install_prepare("r1").pending, std::vector<std::string>{"main"});
}

TEST_F(UpdateCommandsTest, PrepareReportArgumentsAreChecked) {
  state.install_prepare().start("r1", {"main"});
  struct Case {
    json args;
    std::string error;
  };
  // The first row has a status outside the two known ones. The second shows that `windowLabel`
  // must be present even though the sender's own label is the one that counts.
  const std::vector<Case> cases = {
      {{{"requestId", "r1"}, {"windowLabel", "main"}, {"status", "done"}},
       "invalid args `status` for command `update_install_prepare_report`: unknown variant \"done\", "
       "expected "
       "`ready` or `failed`"},
      {{{"requestId", "r1"}, {"status", "ready"}},
       "invalid args `windowLabel` for command `update_install_prepare_report`: command "
       "update_install_prepare_report missing required key windowLabel"},
  };
  for (const auto& c : cases) {
    auto r = call("update_install_prepare_report", c.args);
    EXPECT_FALSE(r->ok);
    EXPECT_EQ(r->result, c.error);
  }
  // Neither refused call may have touched the session; main is still awaited.
  EXPECT_EQ(state.poll_install_prepare("r1").kind, updater::InstallPrepareState::Pending);
}

TEST_F(UpdateCommandsTest, OnlyTheMainWindowReadsTheAccessKey) {
  // The key store may not work on every machine, so the reading by main is checked only if the key
  // was stored. The other windows must be refused in either case.
  const bool stored = cdk.set_cdk("secret-key").ok();
  if (stored) EXPECT_EQ(call("update_mirror_chyan_cdk_get", json::object(), "main")->result, "secret-key");
  for (const char* label : {"notepad-1", "tile-x"}) {
    auto r = call("update_mirror_chyan_cdk_get", json::object(), label);
    EXPECT_FALSE(r->ok);
    // The whole reply is searched, so the key may not appear inside an error text either.
    EXPECT_EQ(r->result.dump().find("secret-key"), std::string::npos);
  }
  (void)cdk.clear_cdk();
}

TEST_F(UpdateCommandsTest, ShortCommandsAnswerAtOnce) {
  auto cancel = call("update_cancel", json::object());
  EXPECT_EQ(cancel->result.dump(),
            R"({"code":"updateCancelUnavailable","message":"当前没有可取消的更新任务"})");
  auto status = call("update_status", json::object());
  ASSERT_TRUE(status->ok) << status->result.dump();
  EXPECT_EQ(status->result["installKind"], "unknown");
  // Nothing queued so far shows that both replies came during dispatch, without the worker pool.
  EXPECT_TRUE(tasks.queued.empty());
  // The long ones go to the worker pool.
  call("update_check", {{"manual", true}});
  EXPECT_EQ(tasks.queued.size(), 1u);
}

}  // namespace
