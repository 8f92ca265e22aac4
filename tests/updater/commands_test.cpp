/*
 * Runs the update commands on a real UpdaterState whose files sit in a temporary directory, while
 * fake services do the checking, downloading and installing and a fake host records the events
 * meant for the pages. A test sets a service callback, calls a command, then compares the outcome
 * with the recorded events, the task slot and the state read back from disk. Check, download and
 * install share one slot, so a test that probes it first waits until a second thread is inside the
 * callback. Install tests add pages that must save first, timed on a fake clock. The last two
 * tests leave the host aside: one starts up on planted files, the other checks when an automatic
 * check is due.
 */
#include "updater/commands.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "../support/files.hpp"
#include "command_fakes.hpp"
#include "updater/file_lock.hpp"
#include "updater/scheduler.hpp"
#include "updater/terminate.hpp"

namespace {

using namespace std::chrono_literals;
using test_support::FakePages;
using updater::UpdateStatus;
namespace commands = updater::commands;

// Members are built in the order they are declared and each uses the one before it: the paths need
// the temporary directory, the state needs the paths, and the host needs the state's
// install_prepare(). Reordering them would read an object that is not yet built.
class CommandsTest : public ::testing::Test {
 protected:
  // Reads the file again on each call, so a test sees what a command persisted and not a copy held
  // in memory.
  updater::UpdateStateDto saved_state() {
    return updater::state::load_with_current_version(paths, "1.2.0").value();
  }
  // A failed ASSERT_TRUE returns from this helper alone. The test is marked failed, but the caller
  // goes on with its next line.
  void save_state(const updater::UpdateStateDto& s) { ASSERT_TRUE(updater::state::save(paths, s).ok()); }

  test_support::TempDir tmp;
  updater::UpdatePaths paths{tmp.path() / "updates"};
  updater::UpdaterState state{"1.2.0", paths};
  test_support::FakeHost host{state.install_prepare()};
};

// Blocks a fake service until the test lets it go.
struct Gate {
  // Both promises are one-shot: a second pass() on the same Gate would throw from set_value, so a
  // Gate serves a single call of the fake service.
  std::promise<void> entered, release;
  // Declared after `release` because its initializer takes the future from that promise.
  std::shared_future<void> released = release.get_future().share();
  void pass() {
    entered.set_value();
    released.wait();
  }
};

// Holds a check open inside the fake service and tries the other commands meanwhile. Each is
// refused by the slot, whether the running check was started by hand or, as here, by the automatic
// path.
TEST_F(CommandsTest, OneTaskAtATimeWhateverStartedIt) {
  Gate gate;
  host.fake_services.on_check = [&](bool) -> core::Result<updater::check::UpdateCheckResult> {
    gate.pass();
    return updater::check::UpdateCheckResult{};
  };
  // launch::async forces a second thread. A deferred task would not start before get(), and the
  // wait on `entered` below would never end.
  auto running =
      std::async(std::launch::async, [&] { return commands::run_automatic_update_check(state, host); });
  // Once the service has been entered the slot is surely taken. Without this wait the download
  // below could get the slot first.
  gate.entered.get_future().wait();

  auto download = commands::update_download(state, host, std::nullopt);
  ASSERT_FALSE(download.ok());
  EXPECT_EQ(download.error().code, "updateAlreadyRunning");
  EXPECT_EQ(commands::update_check(state, host, true).error().code, "updateAlreadyRunning");
  EXPECT_EQ(commands::update_install(state, host).error().code, "updateAlreadyRunning");
  // A running check offers nothing to cancel, so the request is refused with its own code and not
  // with the one for a busy slot.
  EXPECT_EQ(state.request_cancel().error().code, "updateCancelUnavailable");
  // A busy slot is no failure for the automatic poll: it tries again later.
  EXPECT_TRUE(updater::scheduler::poll_auto_check(&state, host, core::now_utc()).ok());

  // Has to come before running.get(): the worker is blocked in pass() until this value is set, so
  // the opposite order would deadlock.
  gate.release.set_value();
  ASSERT_TRUE(running.get().ok());
  host.fake_services.on_download = [](auto, auto, const auto&,
                                      const auto&) -> core::Result<updater::download::UpdateDownloadResult> {
    return updater::download::UpdateDownloadResult{};
  };
  EXPECT_TRUE(commands::update_download(state, host, std::nullopt).ok())
      << "the slot is free once a check ends";
}

// Follows a cancel from request_cancel() through the shared flag into the service, and back out as
// an error event with the slot free again.
TEST_F(CommandsTest, CancelStopsARunningDownload) {
  std::promise<void> started;
  host.fake_services.on_download =
      [&](updater::UpdateStateDto, std::optional<updater::DownloadSourceUsed> source,
          const updater::CancelFlag& cancel, const updater::download::ProgressSink& sink)
      -> core::Result<updater::download::UpdateDownloadResult> {
    // The command was given " github " with spaces around it, so the text is trimmed and parsed
    // before the service gets it.
    EXPECT_EQ(source, updater::DownloadSourceUsed::Github);
    updater::UpdateDownloadProgressDto progress;
    progress.version = "1.3.0";
    sink(progress);
    // Set after the progress record has been sent. The test cancels only after this signal, which
    // fixes the event order as progress first, then error.
    started.set_value();
    while (!cancel->load()) std::this_thread::sleep_for(1ms);
    return core::AppError("updateDownloadCancelled", "下载已取消");
  };
  auto running =
      std::async(std::launch::async, [&] { return commands::update_download(state, host, " github "); });
  started.get_future().wait();
  EXPECT_TRUE(state.request_cancel().ok());
  auto outcome = running.get();
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().code, "updateDownloadCancelled");
  EXPECT_EQ(host.event_names(), (std::vector<std::string>{"update://download-progress", "update://error"}));
  // Comparing the dumped text also pins the order of the keys and the absence of further ones,
  // which a field-by-field check would miss.
  EXPECT_EQ(
      host.payload_of("update://error").dump(),
      R"({"code":"updateDownloadCancelled","message":"下载已取消","recoverable":true,"action":"retryDownload"})");
  EXPECT_FALSE(state.tasks().current().has_value());
}

// Shows how the source text is parsed, then that a bad source is reported even when the slot is
// taken.
TEST_F(CommandsTest, DownloadSourceIsCheckedBeforeTheSlot) {
  struct Case {
    const char* text;
    std::optional<updater::DownloadSourceUsed> source;
  };
  // Surrounding blanks, tabs and newlines are dropped, but letter case counts: " \tmirrorChyan\n"
  // is accepted while "mirrorchyan" is not. An empty text is refused too; leaving the source open
  // is done with nullopt.
  const Case cases[] = {
      {"github", updater::DownloadSourceUsed::Github},
      {" \tmirrorChyan\n", updater::DownloadSourceUsed::MirrorChyan},
      {"GitHub", std::nullopt},
      {"mirrorchyan", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = commands::parse_download_source(c.text);
    if (c.source) {
      ASSERT_TRUE(parsed.ok()) << c.text;
      EXPECT_EQ(*parsed, *c.source);
    } else {
      ASSERT_FALSE(parsed.ok()) << c.text;
      EXPECT_EQ(parsed.error().code, "updateDownloadSourceInvalid");
      EXPECT_EQ(parsed.error().message, "无效的下载源参数");
      EXPECT_EQ(parsed.error().details.at("source"), c.text);
    }
  }
  // Occupies the slot as a check would. If the command looked at the slot first, the next call
  // would answer updateAlreadyRunning and not the source error.
  auto busy = state.begin_task(updater::UpdateTaskKind::Check);
  EXPECT_EQ(commands::update_download(state, host, "GitHub").error().code, "updateDownloadSourceInvalid");
  // A refused source is told to the caller alone; the pages get no error event for it.
  EXPECT_TRUE(host.events.empty());
}

TEST_F(CommandsTest, FailedCheckEventsDependOnWhoAsked) {
  struct Case {
    bool manual;
    bool saved_error;
    std::vector<std::string> events;
    std::string error_payload;
  };
  // The first two rows return the same error "m". With a saved error the page sees "saved" and its
  // action configureUpdateSource; without one it sees "m" and the action "retry". The third row
  // has a saved error, yet an automatic check stays silent about it.
  const Case cases[] = {
      {true,
       true,
       {"update://checking", "update://checked", "update://error"},
       R"({"code":"updateSourceNotConfigured","message":"saved","recoverable":true,"action":"configureUpdateSource"})"},
      {true,
       false,
       {"update://checking", "update://checked", "update://error"},
       R"({"code":"updateSourceNotConfigured","message":"m","recoverable":true,"action":"retry"})"},
      {false, true, {"update://checking", "update://checked"}, ""},
  };
  for (const auto& c : cases) {
    // The host is shared by the rows, so events of an earlier row would otherwise count in this
    // one.
    host.events.clear();
    host.fake_services.on_check = [&](bool) -> core::Result<updater::check::UpdateCheckResult> {
      if (c.saved_error) {
        auto failed = saved_state();
        failed.status = UpdateStatus::Failed;
        failed.last_error = updater::UpdateErrorDto::recoverable("updateSourceNotConfigured", "saved",
                                                                 std::string("configureUpdateSource"));
        save_state(failed);
      } else {
        // Overwrites the failed state that the first row left on disk. Its last_error would
        // otherwise supply the payload of this row as well.
        save_state(updater::UpdateStateDto::fresh("1.2.0"));
      }
      return core::AppError("updateSourceNotConfigured", "m");
    };
    auto outcome = c.manual ? commands::update_check(state, host, true)
                            : commands::run_automatic_update_check(state, host);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().code, "updateSourceNotConfigured");
    EXPECT_EQ(host.event_names(), c.events);
    // The checking event shows a clean start: lastError is null even in the second row, which
    // begins after the first one saved a failure.
    const auto checking = host.payload_of("update://checking");
    EXPECT_EQ(checking["status"], "checking");
    EXPECT_EQ(checking["lastError"], nullptr);
    EXPECT_EQ(checking["installKind"], "unknown");
    if (!c.error_payload.empty()) {
      EXPECT_EQ(host.payload_of("update://error").dump(), c.error_payload);
    }
  }
}

// The stored state names one install kind and the running program has another. The events must
// show the running one, while the file keeps what it had.
TEST_F(CommandsTest, CheckEventsCarryTheRunningInstallKindNotTheStoredOne) {
  auto stored = updater::UpdateStateDto::fresh("1.2.0");
  stored.install_kind = updater::InstallKind::WindowsNsis;
  save_state(stored);
  host.fake_services.on_check = [&](bool) -> core::Result<updater::check::UpdateCheckResult> {
    // Loads and saves the stored state so that its install kind goes through the check unchanged;
    // a fresh state here would lose the value the last line looks for.
    auto left = saved_state();
    left.status = UpdateStatus::Idle;
    save_state(left);
    return updater::check::UpdateCheckResult{};
  };
  ASSERT_TRUE(commands::update_check(state, host, true).ok());
  ASSERT_EQ(host.event_names(), (std::vector<std::string>{"update://checking", "update://checked"}));
  EXPECT_EQ(host.payload_of("update://checking")["installKind"], "unknown");
  EXPECT_EQ(host.payload_of("update://checked")["installKind"], "unknown");
  EXPECT_EQ(host.payload_of("update://checked")["status"], "idle");
  // Only the copies sent to the pages change.
  EXPECT_EQ(saved_state().install_kind, updater::InstallKind::WindowsNsis);
}

// An exception from the service becomes an error result whose message ends in the exception's
// text. Neither a checked nor an error event follows the checking event, and the slot is released
// although the service never returned.
TEST_F(CommandsTest, ACheckThatThrowsIsAJoinFailureAndFreesTheSlot) {
  host.fake_services.on_check = [](bool) -> core::Result<updater::check::UpdateCheckResult> {
    throw std::runtime_error("worker lost");
  };
  auto outcome = commands::update_check(state, host, true);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().code, "updateCheckTaskJoinFailed");
  EXPECT_EQ(outcome.error().message, "检查更新任务执行失败：worker lost");
  EXPECT_EQ(host.event_names(), std::vector<std::string>{"update://checking"});
  EXPECT_FALSE(state.tasks().current().has_value());
}

// Adds to the fixture a fake installer whose answer and whose saved status can differ.
class InstallTest : public CommandsTest {
 protected:
  // The result says InstallScheduled whatever `status_left` is, because the saved status goes to
  // disk separately. This lets a test tell whether a command decides by the answer or by the
  // stored state.
  void install_answers(updater::UpdateInstallMode mode, UpdateStatus status_left) {
    host.fake_services.on_install =
        [=, this](updater::UpdateStateDto s) -> core::Result<updater::install::UpdateInstallResult> {
      s.status = status_left;
      save_state(s);
      return updater::install::UpdateInstallResult{UpdateStatus::InstallScheduled, "/logs/x.log", mode};
    };
  }
};

// Before installing, the open pages are asked to save. A failed or a silent page stops the install
// before the service is called, and the error names the page or the number still pending.
TEST_F(InstallTest, PagesAreAskedToSaveFirst) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, FakePages::Answer>> pages;
    std::string code;  // empty: the install runs
    std::map<std::string, std::string> details;
    std::chrono::milliseconds waited;
  };
  // Waits are measured on the host's fake clock. Pages that answer cost 0 ms, a failure ends the
  // round at once, and a silent page uses up the whole 33 s.
  const std::vector<Case> cases = {
      {"no listening page", {}, "", {}, 0ms},
      {"every page saves",
       {{"main", FakePages::Answer::Ready}, {"tile-1", FakePages::Answer::Ready}},
       "",
       {},
       0ms},
      {"one page fails",
       {{"main", FakePages::Answer::Ready}, {"notepad-2", FakePages::Answer::Failed}},
       "updateInstallSaveFailed",
       {{"windowLabel", "notepad-2"}},
       0ms},
      {"one silent page",
       {{"main", FakePages::Answer::Ready}, {"tile-9", FakePages::Answer::Silent}},
       "updateInstallSaveTimedOut",
       {{"pendingWindows", "1"}, {"timeoutSeconds", "33"}},
       33s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host.events.clear();
    host.pages.pages.clear();
    host.pages.sent.clear();
    host.clock = {};
    for (const auto& [label, answer] : c.pages) host.pages.open(label, answer, "保存失败");
    // The fake installer records that it was reached and then fails on purpose, so every row ends
    // in an error and none ends the application.
    bool installed = false;
    host.fake_services.on_install =
        [&](updater::UpdateStateDto) -> core::Result<updater::install::UpdateInstallResult> {
      installed = true;
      return core::AppError("updateInstallNotReady", "当前没有可安装的更新包");
    };
    auto outcome = commands::update_install(state, host);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(installed, c.code.empty());
    EXPECT_EQ(host.clock.elapsed(), c.waited);
    EXPECT_EQ(host.pages.sent.size(), c.pages.size()) << "each page is asked once";
    if (c.code.empty()) {
      EXPECT_EQ(outcome.error().code, "updateInstallNotReady");
    } else {
      EXPECT_EQ(outcome.error().code, c.code);
      for (const auto& [k, v] : c.details) EXPECT_EQ(outcome.error().details.at(k), v) << k;
      // The request id differs from run to run, so only its presence is checked.
      EXPECT_EQ(outcome.error().details.count("requestId"), 1u);
    }
    // One error event goes out whether the saving or the installer failed, and both lead to the
    // same retryInstall action.
    EXPECT_EQ(host.event_names(), std::vector<std::string>{"update://error"});
    EXPECT_EQ(host.payload_of("update://error")["action"], "retryInstall");
    EXPECT_FALSE(state.tasks().current().has_value());
    EXPECT_EQ(host.terminations, 0);
  }
}

// Two save rounds overlap: the install waits for a silent page while a quit asks pages with the
// same labels. Answers to the quit must not be counted as answers to the install.
TEST_F(InstallTest, AQuitWhileAPageSavesForTheInstallLeavesTheInstallWaiting) {
  host.pages.open("main", FakePages::Answer::Ready);
  host.pages.open("notepad-1", FakePages::Answer::Silent);
  // The shell's pages answer through the report command, as the real ones do.
  FakePages shell_pages([this](const std::string& id, const std::string& label,
                               updater::InstallPrepareWindowStatus status) {
    state.report_install_prepare(id, label, std::move(status));
  });
  shell_pages.open("main", FakePages::Answer::Ready);
  shell_pages.open("notepad-1", FakePages::Answer::Ready);
  // A clock of its own keeps the time of the quit's round out of the install's 1 s.
  test_support::FakeClock shell_clock;
  std::optional<core::Status> quit;
  // The hook runs inside the install's own waiting, so both rounds overlap on one thread without a
  // race. Its first call runs the whole quit round; `quit` then keeps later calls from starting
  // another.
  host.clock.on_sleep = [&](std::chrono::milliseconds waited) {
    if (!quit) quit = updater::run_save_round(state.save_rounds(), shell_pages, shell_clock);
    if (waited == 1s) {
      // A sent entry has JSON after its first space. The id is read from the install's message, so
      // the late answer belongs to the install's round and not to the quit's.
      const std::string id = nlohmann::json::parse(host.pages.sent[0].substr(host.pages.sent[0].find(' ') + 1))["requestId"];
      state.report_install_prepare(id, "notepad-1", updater::InstallPrepareWindowStatus::ready());
    }
  };
  bool installed = false;
  host.fake_services.on_install = [&](updater::UpdateStateDto) -> core::Result<updater::install::UpdateInstallResult> {
    installed = true;
    return core::AppError("updateInstallNotReady", "当前没有可安装的更新包");
  };
  auto outcome = commands::update_install(state, host);
  ASSERT_TRUE(quit.has_value());
  EXPECT_TRUE(quit->ok()) << quit->error().display();
  EXPECT_TRUE(installed) << outcome.error().display();
  // Had the quit's "notepad-1" answer been taken for the install's, the install would have gone on
  // before 1 s.
  EXPECT_EQ(host.clock.elapsed(), 1s);
}

// The application ends only for an Apply whose saved status is not Failed. The answer reads
// installScheduled in all three rows, so the second row shows that the stored state is consulted
// as well.
TEST_F(InstallTest, OnlyAnApplyThatTheHelperDidNotFailEndsTheApplication) {
  struct Case {
    updater::UpdateInstallMode mode;
    UpdateStatus left;
    bool ends;
  };
  const Case cases[] = {
      {updater::UpdateInstallMode::Apply, UpdateStatus::InstallScheduled, true},
      {updater::UpdateInstallMode::Apply, UpdateStatus::Failed, false},
      {updater::UpdateInstallMode::Test, UpdateStatus::Downloaded, false},
  };
  for (const auto& c : cases) {
    host.events.clear();
    // The counters belong to the shared host; left alone, the first row's termination would be
    // counted again in the rows that must not end.
    host.terminations = 0;
    host.quitting = false;
    install_answers(c.mode, c.left);
    auto outcome = commands::update_install(state, host);
    ASSERT_TRUE(outcome.ok()) << outcome.error().debug();
    EXPECT_EQ(outcome->to_json().dump(),
              std::string(R"({"status":"installScheduled","logPath":"/logs/x.log","mode":")") +
                  (c.mode == updater::UpdateInstallMode::Apply ? "apply" : "test") + "\"}");
    EXPECT_EQ(host.event_names(), std::vector<std::string>{"update://install-finished"});
    EXPECT_EQ(host.payload_of("update://install-finished")["installKind"], "unknown");
    EXPECT_EQ(host.terminations, c.ends ? 1 : 0);
    EXPECT_EQ(host.quitting, c.ends);
  }
}

// EXPECT_EXIT runs the block in a child process, so the forced end does not take the test runner
// with it. The line written at 400 ms proves the command answered first and the process lived on.
// If nothing ended it, the block would exit with 3 after a long sleep and fail the test.
TEST_F(InstallTest, AnAppliedInstallEndsTheProcessWithZeroHalfASecondAfterItsAnswer) {
  install_answers(updater::UpdateInstallMode::Apply, UpdateStatus::InstallScheduled);
  // Puts the real delayed termination behind the fake host's hook, which otherwise leaves the
  // process running.
  host.on_terminate = [] { updater::schedule_force_terminate_self(); };
  EXPECT_EXIT(
      {
        auto outcome = commands::update_install(state, host);
        std::fprintf(stderr, "answered %s\n", outcome.ok() ? "ok" : "error");
        std::this_thread::sleep_for(400ms);
        std::fprintf(stderr, "alive at 400 ms\n");
        std::this_thread::sleep_for(10s);
        std::exit(3);
      },
      ::testing::ExitedWithCode(0), "answered ok\nalive at 400 ms");
}

// Starts up on the remains of a crash: a lock, a state still marked as checking, and half a
// download.
TEST_F(CommandsTest, StartUpClearsALockOfAGoneProcessAtOnceAndRepairs) {
  // A lock left by a process that no longer exists.
  const pid_t gone = fork();
  // _exit skips the exit handlers and buffered output that the child inherited from the test
  // program.
  if (gone == 0) _exit(0);
  // Reaping matters: until it is waited for, an ended child remains as a zombie and its id still
  // counts as an existing process.
  waitpid(gone, nullptr, 0);
  // The lock carries the present time, so age cannot be the reason for clearing it; only the
  // missing process can.
  test_support::write_file(updater::file_lock::lock_path_for(paths.state_path()),
                           std::to_string(gone) + " " + core::format_rfc3339_offset(core::now_utc()) + "\n");
  auto interrupted = updater::UpdateStateDto::fresh("1.2.0");
  interrupted.status = UpdateStatus::Checking;
  // Written straight to disk, so the set-up does not go through state::save while the planted lock
  // is there.
  test_support::write_file(paths.state_path(), interrupted.to_json().dump());
  test_support::write_file(paths.downloads_dir() / "1.3.0" / "pkg.exe.part", "half");

  const auto start = std::chrono::steady_clock::now();
  auto ready = state.initialize();
  ASSERT_TRUE(ready.ok()) << ready.error().debug();
  // The bound tells clearing the lock at once from waiting for it to expire.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_FALSE(std::filesystem::exists(paths.downloads_dir() / "1.3.0" / "pkg.exe.part"));
  EXPECT_TRUE(std::filesystem::exists(paths.settings_path()));
  for (const auto& dir : {paths.logs_dir(), paths.staging_dir()}) EXPECT_TRUE(std::filesystem::is_directory(dir));
  // An interrupted check goes back to Idle, not Failed, and the interruption is kept in
  // last_error.
  const auto recovered = saved_state();
  EXPECT_EQ(recovered.status, UpdateStatus::Idle);
  ASSERT_TRUE(recovered.last_error);
  EXPECT_EQ(recovered.last_error->code, "updateCheckInterrupted");
}

TEST(Scheduler, ACheckIsDueOncePerInterval) {
  // A fixed time makes the interval edges exact, which the real clock could not.
  const core::Timestamp now = core::parse_rfc3339("2026-12-31T12:00:00Z").value();
  struct Case {
    const char* name;
    bool auto_check;
    std::optional<std::chrono::minutes> since_last;  // negative: in the future
    std::uint32_t interval_hours;
    bool due;
  };
  // The edge is inclusive: with 24 hours set, 23 h 59 min is too early and exactly 24 h is due. A
  // last check 60 minutes in the future, as after setting the clock back, is not due, and
  // switching the option off wins over any age.
  const Case cases[] = {
      {"never checked", true, std::nullopt, 24, true},
      {"23 h 59 min ago", true, 23h + 59min, 24, false},
      {"24 h ago", true, 24h, 24, true},
      {"off", false, std::nullopt, 24, false},
      {"off and long ago", false, 1000h, 24, false},
      {"clock set back", true, -60min, 24, false},
      {"weekly, 6 days ago", true, 144h, 168, false},
  };
  for (const auto& c : cases) {
    updater::StoredUpdateSettings s;
    s.auto_check = c.auto_check;
    s.check_interval_hours = c.interval_hours;
    // For the -60 min row this gives 13:00, an hour after `now`. Left unset, the field means that
    // no check has run.
    if (c.since_last) s.last_auto_check_at = now - *c.since_last;
    EXPECT_EQ(updater::scheduler::auto_check_due(s, now), c.due) << c.name;
  }
}

}  // namespace
