/*
 * Tests the slot that gathers each window's save answer and the round that drives it. The slot
 * tests start a session under a request id, feed it reports and poll for the combined result. The
 * round tests run run_save_round over fake pages that answer into the same slot and a fake clock,
 * so a wait of two minutes costs no real time. A hook on the clock's sleep is where a test changes
 * things in the middle of a wait: a page closes, a late answer arrives or the session is replaced.
 * The last table covers how a round's error is reworded for callers outside an install.
 */
#include "updater/install_prepare.hpp"

#include <gtest/gtest.h>

#include "prepare_fakes.hpp"
#include "updater/save_round.hpp"
#include "updater/updater_state.hpp"

namespace {

using updater::InstallPrepareState;
using updater::InstallPrepareWindowStatus;
using Answer = test_support::FakePages::Answer;

// Slot operations on one session asking "main", "notepad-b" and "tile-c".
class SessionTest : public ::testing::Test {
 protected:
  // The default-constructed slot holds one session, so a later start under another id ends "r1".
  void SetUp() override { slot.start("r1", {"main", "notepad-b", "tile-c"}); }
  updater::InstallPrepareSlot slot;
};

TEST_F(SessionTest, PollFollowsTheReports) {
  // The pending list is expected in label order, and it is empty for Failed as well as Ready: once
  // a window has failed, poll names that window and no longer lists those still outstanding.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, InstallPrepareWindowStatus>> reports;  // all for "r1"
    InstallPrepareState::Kind kind;
    std::vector<std::string> pending;
    std::string failed_label;
  };
  const auto ready = InstallPrepareWindowStatus::ready();
  const auto failed = InstallPrepareWindowStatus::failure("disk full");
  const std::vector<Case> cases = {
      {"nothing answered", {}, InstallPrepareState::Pending, {"main", "notepad-b", "tile-c"}, ""},
      {"all ready",
       {{"main", ready}, {"notepad-b", ready}, {"tile-c", ready}},
       InstallPrepareState::Ready,
       {},
       ""},
      {"a failure wins over pending windows",
       {{"notepad-b", failed}},
       InstallPrepareState::Failed,
       {},
       "notepad-b"},
      {"the smallest failing label wins",
       {{"notepad-b", failed}, {"main", failed}},
       InstallPrepareState::Failed,
       {},
       "main"},
      {"ready after failed clears the failure",
       {{"main", failed}, {"main", ready}},
       InstallPrepareState::Pending,
       {"notepad-b", "tile-c"},
       ""},
      {"an unasked label is dropped",
       {{"tile-x", failed}},
       InstallPrepareState::Pending,
       {"main", "notepad-b", "tile-c"},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting again under the same id discards the answers of the row before. Without this the
    // failure of "notepad-b" in the third row would still decide the rows after it.
    slot.start("r1", {"main", "notepad-b", "tile-c"});
    // Reports go in one at a time and the latest for a label counts. In the row "ready after
    // failed", "main" first fails and then reports ready, so it leaves both the failure and the
    // pending list, and "notepad-b" and "tile-c" remain.
    for (const auto& [label, status] : c.reports) slot.report("r1", label, status);
    const auto state = slot.poll("r1");
    EXPECT_EQ(state.kind, c.kind);
    EXPECT_EQ(state.pending, c.pending);
    EXPECT_EQ(state.window_label, c.failed_label);
    if (c.kind == InstallPrepareState::Failed) {
      EXPECT_EQ(state.message, "disk full");
    }
  }
}

TEST_F(SessionTest, OtherRequestIdsNeitherReportNorClear) {
  // The report names a window that "r1" did ask, so the request id is all that keeps it out. If it
  // got through, the poll below would be Failed instead of still waiting for three windows.
  slot.report("r0", "main", InstallPrepareWindowStatus::failure("old"));
  slot.clear("r0");
  EXPECT_EQ(slot.poll("r1").pending.size(), 3u);
  EXPECT_EQ(slot.poll("r0").kind, InstallPrepareState::Expired);
  // Clearing with the matching id ends the session. Polling it then gives the same answer as an id
  // that was never started, so a caller cannot tell the two apart.
  slot.clear("r1");
  EXPECT_EQ(slot.poll("r1").kind, InstallPrepareState::Expired);
}

TEST_F(SessionTest, ANewSessionExpiresTheOldOne) {
  slot.start("r2", {"main"});
  EXPECT_EQ(slot.poll("r1").kind, InstallPrepareState::Expired);
  // "main" is asked by both sessions, and it is the one window "r2" waits for. Were the late
  // answer to "r1" counted, "r2" would turn Ready without its window having answered.
  slot.report("r1", "main", InstallPrepareWindowStatus::ready());
  EXPECT_EQ(slot.poll("r2").kind, InstallPrepareState::Pending);
}

TEST_F(SessionTest, SyncDropsClosedWindowsWithTheirReportsAndAddsNewOnes) {
  // The failure is recorded first so that the sync has something to remove: were it to outlive its
  // window, the poll below would be Failed for a window that is gone.
  slot.report("r1", "tile-c", InstallPrepareWindowStatus::failure("x"));
  // The list given to sync is the whole set of open windows, not an addition. "tile-c" is absent
  // and is dropped, while the two new labels join the pending set and are returned in label order,
  // whatever order they came in, so the caller knows whom to ask.
  const auto added = slot.sync("r1", {"main", "notepad-b", "notepad-z", "notepad-a"});
  EXPECT_EQ(added, (std::vector<std::string>{"notepad-a", "notepad-z"}));
  const auto state = slot.poll("r1");
  EXPECT_EQ(state.kind, InstallPrepareState::Pending);
  EXPECT_EQ(state.pending, (std::vector<std::string>{"main", "notepad-a", "notepad-b", "notepad-z"}));
  // An id without a session yields nothing to ask, even though "other" would be new to it.
  EXPECT_TRUE(slot.sync("r9", {"other"}).empty());
}

TEST(SessionSlots, OneSessionSlotReplacesManySessionSlotKeepsEach) {
  struct Case {
    updater::InstallPrepareSlot::Holds holds;
    // What polling "quit" gives once "close" has been started: Expired where the slot has room for
    // one session, Ready where both live on and the report for "quit" is still accepted.
    InstallPrepareState::Kind first_after_second;
  };
  for (const Case c : {Case{updater::InstallPrepareSlot::Holds::OneSession, InstallPrepareState::Expired},
                       Case{updater::InstallPrepareSlot::Holds::ManySessions, InstallPrepareState::Ready}}) {
    updater::InstallPrepareSlot slot(c.holds);
    slot.start("quit", {"main"});
    slot.start("close", {"tile-a"});
    slot.report("quit", "main", InstallPrepareWindowStatus::ready());
    // "main" belongs to the other session. The labels are checked per session, so this failure is
    // dropped and "close" goes on waiting for "tile-a".
    slot.report("close", "main", InstallPrepareWindowStatus::failure("not asked here"));
    EXPECT_EQ(slot.poll("quit").kind, c.first_after_second);
    EXPECT_EQ(slot.poll("close").kind, InstallPrepareState::Pending);
    slot.clear("close");
    EXPECT_EQ(slot.poll("close").kind, InstallPrepareState::Expired);
    // Ending one session must not disturb the other, so the result for "quit" is the same as
    // before the clear.
    EXPECT_EQ(slot.poll("quit").kind, c.first_after_second);
  }
}

TEST(SessionSlots, AnInstallAndAShellRoundLeaveEachOtherAlone) {
  updater::UpdaterState state{"1.2.0", updater::UpdatePaths{"/nonexistent"}};
  state.save_rounds().start("quit", {"main"});
  state.install_prepare().start("install", {"main"});
  // A second install replaces the first; the shell round is not touched.
  state.install_prepare().start("install-2", {"main"});
  // Pages report through this one call whichever kind of round asked them, so the id has to lead
  // the answer to the right slot. Both rounds ask "main" here; a mix-up would turn the install
  // into a failure or leave the shell round pending.
  state.report_install_prepare("quit", "main", InstallPrepareWindowStatus::failure("disk full"));
  state.report_install_prepare("install-2", "main", InstallPrepareWindowStatus::ready());
  EXPECT_EQ(state.save_rounds().poll("quit").kind, InstallPrepareState::Failed);
  EXPECT_EQ(state.poll_install_prepare("install-2").kind, InstallPrepareState::Ready);
  EXPECT_EQ(state.poll_install_prepare("install").kind, InstallPrepareState::Expired);
  state.clear_install_prepare("install-2");
  EXPECT_EQ(state.save_rounds().poll("quit").kind, InstallPrepareState::Failed);
}

TEST(RoundScope, OneWindowIsAskedAloneWithItsOwnEvent) {
  updater::InstallPrepareSlot slot(updater::InstallPrepareSlot::Holds::ManySessions);
  test_support::FakePages pages{slot};
  test_support::FakeClock clock;
  pages.open("main");
  pages.open("notepad-1");
  // A scope carries the event to send and the one window to ask. "main" is open too and would be
  // asked in a round without a scope.
  const updater::PrepareScope scope{"surface://close-requested", "notepad-1"};
  EXPECT_TRUE(updater::run_save_round(slot, pages, clock, scope).ok());
  ASSERT_EQ(pages.sent.size(), 1u);
  // Each entry in sent is the window label, a space and then the JSON payload, so the text before
  // the first space is the label.
  EXPECT_EQ(pages.sent[0].substr(0, pages.sent[0].find(' ')), "notepad-1");
  EXPECT_EQ(pages.events, std::set<std::string>{"surface://close-requested"});

  // A window that went while its page was closing it counts as done.
  pages.sent.clear();
  pages.open("notepad-1", Answer::Silent);
  // The page closes during the first sleep. The next look at the open windows no longer finds it,
  // which leaves the round with nobody to wait for.
  clock.on_sleep = [&](auto) { pages.close("notepad-1"); };
  EXPECT_TRUE(updater::run_save_round(slot, pages, clock, scope).ok());
}

TEST(ReportStatus, MapsThePageAnswer) {
  // The flag decides whether the window failed, not the presence of a text: a message that comes
  // with a success is discarded, and a failure without any message gets the default wording.
  EXPECT_FALSE(updater::window_status_from_report(false, "ignored").failed);
  EXPECT_EQ(updater::window_status_from_report(false, "ignored").message, "");
  EXPECT_EQ(updater::window_status_from_report(true, std::nullopt).message, "窗口未能完成安装前保存");
  EXPECT_EQ(updater::window_status_from_report(true, "").message, "");
  EXPECT_TRUE(updater::window_status_from_report(true, "").failed);
}

class WaitTest : public ::testing::Test {
 protected:
  core::Status round() { return updater::run_save_round(slot, pages, clock); }
  // The slot has to stand before pages, because members are initialised in the order of their
  // declaration and pages is built from the slot it answers into.
  updater::InstallPrepareSlot slot;
  test_support::FakePages pages{slot};
  test_support::FakeClock clock;
};

TEST_F(WaitTest, NoListeningWindowSucceedsAtOnce) {
  EXPECT_TRUE(round().ok());
  // With nobody to ask, the round must finish before its first sleep, so an install with no
  // listening window is not held up.
  EXPECT_EQ(clock.sleeps, 0);
  EXPECT_TRUE(pages.sent.empty());
}

TEST_F(WaitTest, EveryListeningPageIsAskedOnceWithTheSameId) {
  pages.open("main");
  pages.open("notepad-1");
  EXPECT_TRUE(round().ok());
  ASSERT_EQ(pages.sent.size(), 2u);
  const auto id = pages.sent[0].substr(pages.sent[0].find(' ') + 1);
  // The whole payload is compared, not just the label. If each page were given an id of its own,
  // the answers could not be gathered in a single session.
  EXPECT_EQ(pages.sent[1], "notepad-1 " + id);
  EXPECT_EQ(nlohmann::json::parse(id).at("requestId").get<std::string>().size(), 36u);
}

TEST_F(WaitTest, SilentPagesRunIntoTheLimit) {
  struct Case {
    int silent;
    long long limit;
  };
  // The limit depends on how many windows are asked. The rows agree with 30 seconds plus 3 for
  // each window, held at 120: one gives 33, ten give 60, and forty would give 150 but stop at 120.
  for (const Case c : {Case{1, 33}, Case{10, 60}, Case{40, 120}}) {
    SCOPED_TRACE(c.silent);
    pages.pages.clear();
    // The elapsed time would otherwise run on from the previous row, and the exact comparison at
    // the end of the loop would fail.
    clock = {};
    for (int i = 0; i < c.silent; ++i) pages.open("notepad-" + std::to_string(100 + i), Answer::Silent);
    auto outcome = round();
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().code, "updateInstallSaveTimedOut");
    EXPECT_EQ(outcome.error().message, "等待窗口保存未保存内容超时，请稍后重试");
    EXPECT_EQ(outcome.error().details.at("pendingWindows"), std::to_string(c.silent));
    EXPECT_EQ(outcome.error().details.at("timeoutSeconds"), std::to_string(c.limit));
    EXPECT_EQ(outcome.error().details.count("requestId"), 1u);
    // Equality shows that the round uses up its limit and does not sleep beyond it.
    EXPECT_EQ(clock.elapsed(), std::chrono::seconds(c.limit));
  }
}

TEST_F(WaitTest, TheLimitNeverShrinksWhenPagesAnswer) {
  for (int i = 0; i < 10; ++i) pages.open("notepad-" + std::to_string(i), Answer::Silent);
  clock.on_sleep = [&](std::chrono::milliseconds t) {
    if (t == std::chrono::milliseconds(200)) {
      // Nine answer quickly; the last one never does.
      for (int i = 1; i < 10; ++i) {
        const std::string id =
            nlohmann::json::parse(pages.sent[0].substr(pages.sent[0].find(' ') + 1))["requestId"];
        // Loop starts at 1, so "notepad-0" stays silent. The id can be read from the first request
        // because every page of a round gets the same one.
        slot.report(id, "notepad-" + std::to_string(i), InstallPrepareWindowStatus::ready());
      }
    }
  };
  auto outcome = round();
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().details.at("pendingWindows"), "1");
  EXPECT_EQ(outcome.error().details.at("pendingLabels"), "notepad-0");
  // Ten windows were asked, which gives 60 seconds. A limit worked out afresh from the one window
  // still pending would be 33, cutting the wait short just because the others were quick.
  EXPECT_EQ(outcome.error().details.at("timeoutSeconds"), "60");
}

TEST_F(WaitTest, AFailedOrUnreachablePageEndsTheWait) {
  struct Case {
    Answer answer;
    std::string message;
    std::string expected_message;
  };
  // A page's own failure text is passed on unchanged, while a request that could not be delivered
  // gets a prefix before the reason. Both end the wait under the same error code.
  for (const auto& c : {Case{Answer::Failed, "磁盘已满", "磁盘已满"},
                        Case{Answer::Unreachable, "", "无法通知窗口保存未保存内容：view is gone"}}) {
    pages.pages.clear();
    // "main" answers normally, so the round has one good answer and one bad; the bad one must
    // decide and be named in the details.
    pages.open("main");
    pages.open("tile-7", c.answer, c.message);
    auto outcome = round();
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().code, "updateInstallSaveFailed");
    EXPECT_EQ(outcome.error().message, c.expected_message);
    EXPECT_EQ(outcome.error().details.at("windowLabel"), "tile-7");
    EXPECT_EQ(outcome.error().details.count("requestId"), 1u);
  }
}

TEST_F(WaitTest, AReplacedSessionEndsTheWaitAsExpired) {
  pages.open("main", Answer::Silent);
  // This slot has room for one session, so the foreign start pushes out the round's own. The round
  // then polls an expired id and has to stop at once, not run on to its time limit.
  clock.on_sleep = [&](auto) { slot.start("someone-else", {}); };
  auto outcome = round();
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().code, "updateInstallSaveFailed");
  EXPECT_EQ(outcome.error().message, "安装前保存会话已失效，请重试安装");
  EXPECT_EQ(outcome.error().details.size(), 1u);
}

TEST_F(WaitTest, APageOpenedJustBeforeTheConfirmingPollIsAwaited) {
  pages.open("main");
  // The window opens after the first sync found everything ready.
  pages.before_snapshot = [&](int snapshot) {
    if (snapshot == 3) pages.open("notepad-late", Answer::Silent);
  };
  clock.on_sleep = [&](std::chrono::milliseconds t) {
    // The late page answers when the clock has reached 300 ms. The elapsed time checked at the end
    // is the same 300 ms, so success came from that answer and not from the earlier moment when
    // "main" alone was ready.
    if (t == std::chrono::milliseconds(300)) {
      const std::string id =
          nlohmann::json::parse(pages.sent[0].substr(pages.sent[0].find(' ') + 1))["requestId"];
      slot.report(id, "notepad-late", InstallPrepareWindowStatus::ready());
    }
  };
  EXPECT_TRUE(round().ok());
  // The late page gets a request of its own, and "main", already answered, is not asked a second
  // time.
  ASSERT_EQ(pages.sent.size(), 2u);
  EXPECT_EQ(pages.sent[1].substr(0, pages.sent[1].find(' ')), "notepad-late");
  EXPECT_EQ(clock.elapsed(), std::chrono::milliseconds(300));
}

TEST_F(WaitTest, AClosedSilentPageIsNoLongerAwaited) {
  pages.open("main");
  pages.open("notepad-gone", Answer::Silent);
  clock.on_sleep = [&](auto) { pages.close("notepad-gone"); };
  EXPECT_TRUE(round().ok());
  // One sleep is enough: the page closes during it, and the following sync takes the label out of
  // the session.
  EXPECT_EQ(clock.sleeps, 1);
}

TEST_F(WaitTest, TheRoundClearsItsSession) {
  pages.open("main");
  ASSERT_TRUE(round().ok());
  const std::string id =
      nlohmann::json::parse(pages.sent[0].substr(pages.sent[0].find(' ') + 1))["requestId"];
  // A finished round leaves no session behind, so a page that answers too late finds nothing to
  // report to.
  EXPECT_EQ(slot.poll(id).kind, InstallPrepareState::Expired);
}

// A page waiting for the user's answer cannot take a request: the
// questions are answered first, the window's alone or not.
TEST_F(WaitTest, OpenQuestionsAreAnsweredBeforeAnyPageIsAsked) {
  pages.open("main");
  pages.open("notepad-1");
  ASSERT_TRUE(round().ok());
  // Each entry is the number of requests already sent when the open questions were answered. The 0
  // means that they came first.
  EXPECT_EQ(pages.answered_after, std::vector<int>{0});
  ASSERT_TRUE(updater::run_save_round(slot, pages, clock, {"surface://close-requested", "notepad-1"}).ok());
  // The list and the sent requests carry over from the first round. The 2 counts that round's two
  // requests, so the second round also answered questions before sending its own.
  EXPECT_EQ(pages.answered_after, (std::vector<int>{0, 2}));
}

// A page whose question comes up after the first answers (its look at a
// file was under way when the round began) is answered while the round
// waits, and then reports.
TEST_F(WaitTest, AQuestionOpenedWhileTheRoundWaitsIsAnsweredToo) {
  pages.open("main");
  pages.open("notepad-1", Answer::Silent);
  std::string id;
  clock.on_sleep = [&](auto) {
    // The page can report only after the questions have been answered a second time. Had that not
    // happened, the hook would return on every sleep and the round would run into its limit.
    if (pages.answered_after.size() < 2) return;
    id = nlohmann::json::parse(pages.sent[1].substr(pages.sent[1].find(' ') + 1))["requestId"];
    slot.report(id, "notepad-1", updater::InstallPrepareWindowStatus::ready());
  };
  EXPECT_TRUE(round().ok());
  EXPECT_EQ(pages.answered_after, (std::vector<int>{0, 2}));
  // The second answering took place before the first sleep; otherwise the hook would have returned
  // then and a further sleep would have been needed.
  EXPECT_EQ(clock.sleeps, 1);
}

TEST(ShellRoundError, SpeaksOfTheWindowNotOfAnInstall) {
  struct Row {
    const char* name;
    core::AppError round;
    std::string code, message;
    std::map<std::string, std::string> details;
  };
  // The first and third rows come in under the same code and differ in message and details. With a
  // window label the text names that window and the original message is kept as "reason"; without
  // one the error is worded as a lost session. A timeout puts the pending labels into its text.
  const Row rows[] = {
      {"a page that failed",
       core::AppError("updateInstallSaveFailed", "Permission denied (os error 13)")
           .with_detail("requestId", "r")
           .with_detail("windowLabel", "notepad-2"),
       "saveRoundFailed",
       "窗口 notepad-2 未能保存：Permission denied (os error 13)",
       {{"requestId", "r"}, {"windowLabel", "notepad-2"}, {"reason", "Permission denied (os error 13)"}}},
      {"pages that did not answer",
       core::AppError("updateInstallSaveTimedOut", "等待窗口保存未保存内容超时，请稍后重试")
           .with_detail("pendingLabels", "main, tile-n"),
       "saveRoundTimedOut",
       "等待窗口保存未保存内容超时：main, tile-n",
       {{"pendingLabels", "main, tile-n"}}},
      {"a session that went", core::AppError("updateInstallSaveFailed", "安装前保存会话已失效，请重试安装"),
       "saveRoundFailed", "保存会话已失效", {}},
  };
  for (const auto& row : rows) {
    const core::AppError shown = updater::shell_round_error(row.round);
    EXPECT_EQ(shown.code, row.code) << row.name;
    EXPECT_EQ(shown.message, row.message) << row.name;
    EXPECT_EQ(shown.details, row.details) << row.name;
  }
}

}  // namespace
