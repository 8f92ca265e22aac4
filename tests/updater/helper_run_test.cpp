// The real helper binary against a temporary installation.
#include "helper_run_fixture.hpp"
#include "updater/sha256.hpp"

using namespace helper_test;
using updater::helper::UpdateHelperMode;
namespace fs = std::filesystem;

std::string HelperRunFixture::sha256_of(const fs::path& p) { return *updater::sha256_hex(p); }

namespace {

class HelperRun : public HelperRunFixture {};

}  // namespace

TEST_F(HelperRun, NsisInstallRelaunchesTheNewVersionOnce) {
  msiexec_installs_new_version();
  auto stop = base / "app-may-exit";
  pid_t app = start_app({"exit-on", stop.string()});
  auto c = command(UpdateHelperMode::Apply, static_cast<std::uint32_t>(app));
  pid_t helper = start_helper(c);
  ASSERT_TRUE(wait_for(c.ready_path));
  // The application ends on its own; it is never reaped, as when nobody
  // collects an orphan, and must still count as gone.
  test_support::write_file(stop, "");
  EXPECT_EQ(wait_exit(helper), 0) << log_text(c);

  const std::string pid = std::to_string(app);
  EXPECT_TRUE(lines_in_order(log_text(c), {
      "tamsel-quirepad update helper",
      "mode=apply",
      "install_kind=windows-nsis",
      "wait_pid=" + pid,
      "state=" + state.string(),
      "asset=" + asset.string(),
      "target=" + target.string(),
      "ready=" + c.ready_path.string(),
      "writing helper ready marker " + c.ready_path.string(),
      "waiting for process " + pid + " to exit before applying update",
      "application process has exited",
      "launching Windows MSI installer",
      "installer completed for version 1.3.0",
      "persisted install state pending relaunch verification",
      "relaunching executable " + target.string(),
      "writing helper relaunch marker " + staging.string() + "/helper-ready-1.3.0-20250101T000000Z.relaunching",
      "writing helper completion marker " + staging.string() + "/helper-ready-1.3.0-20250101T000000Z.done",
  }));
  EXPECT_EQ(log_text(c).find("grace period elapsed"), std::string::npos);
  EXPECT_FALSE(fs::exists(c.ready_path));
  EXPECT_TRUE(fs::exists(staging / "helper-ready-1.3.0-20250101T000000Z.relaunching"));
  EXPECT_TRUE(fs::exists(staging / "helper-ready-1.3.0-20250101T000000Z.done"));
  EXPECT_EQ(relaunches(1), std::vector<std::string>{relaunch_line("v2")});
  // Left for the relaunched program to settle; what the download recorded stays.
  auto s = saved_state();
  EXPECT_EQ(s.status, updater::UpdateStatus::Installing);
  EXPECT_EQ(s.current_version, "1.2.0");
  EXPECT_EQ(s.latest_version, "1.3.0");
  EXPECT_EQ(s.asset_name, "pkg.msi");
  EXPECT_EQ(s.install_mode, updater::UpdateInstallMode::Apply);
  EXPECT_EQ(s.install_log_path, c.log_path.string());
  EXPECT_TRUE(s.install_started_at.has_value());
  EXPECT_FALSE(s.install_scheduled_at.has_value());
  EXPECT_FALSE(s.last_error.has_value());
  EXPECT_FALSE(fs::exists(updates / "state.lock"));
  // The backup was removed after the relaunch; only the markers stay.
  for (auto& e : fs::directory_iterator(staging)) {
    EXPECT_EQ(e.path().filename().string().find(".tamsel-quirepad-windows-rollback"), std::string::npos) << e.path();
  }
}

TEST_F(HelperRun, ApplicationThatLingersIsKilledAndTheInstallGoesOn) {
  msiexec_installs_new_version();
  pid_t app = start_app({"linger"});
  auto c = command(UpdateHelperMode::Apply, static_cast<std::uint32_t>(app));
  pid_t helper = start_helper(c);
  EXPECT_EQ(wait_exit(helper), 0) << log_text(c);
  const std::string pid = std::to_string(app);
  EXPECT_TRUE(lines_in_order(log_text(c), {
      "waiting for process " + pid + " to exit before applying update",
      "grace period elapsed, force-terminating process " + pid,
      "sent terminate signal to process " + pid,
      "application process has exited",
      "installer completed for version 1.3.0",
  }));
  EXPECT_EQ(wait_exit(app), -1);  // ended by the signal
  EXPECT_EQ(relaunches(1), std::vector<std::string>{relaunch_line("v2")});
}

TEST_F(HelperRun, FailedInstallsRestoreTheTreeAndRelaunchTheOldProgram) {
  struct Row {
    const char* name;
    std::string package;
    int setup;  // 0: msiexec fails, 1: no msiexec at all
    int exit_code;
    std::string recorded;
    std::string reason_line;
    bool msiexec_runs;
  } rows[] = {
      {"installer exits 3", "pkg.msi", 0, 14, "updateInstallInstallerFailed", "installer exited with status Some(3)", true},
      {"an .exe package is not run", "setup.exe", 0, 9, "updateInstallUnsupportedKind", "launching Windows NSIS installer", false},
      {"no msiexec on the search path", "pkg.msi", 1, 14, "updateInstallInstallerFailed", "launching Windows MSI installer", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    use_package(row.package, "package bytes");
    if (row.setup == 0) msiexec_breaks_install_and_fails();
    auto before = snapshot(install);
    // An application that is already gone: started, ended and reaped.
    pid_t app = start_app({"exit-on", "/"});
    wait_exit(app);
    auto c = command(UpdateHelperMode::Apply, static_cast<std::uint32_t>(app));
    pid_t helper = start_helper(c);
    EXPECT_EQ(wait_exit(helper), row.exit_code) << log_text(c);
    EXPECT_TRUE(lines_in_order(log_text(c), {
        "staged Windows rollback backup ",
        row.reason_line,
        "restoring Windows install directory " + install.string() + " for target " + target.string() +
            " from rollback backup ",
        "relaunching executable " + target.string(),
        "writing helper completion marker " + staging.string() + "/helper-ready-1.3.0-20250101T000000Z.done",
    }));
    EXPECT_EQ(fs::exists(base / "Program Files" / "msiexec-ran"), row.msiexec_runs);
    EXPECT_EQ(snapshot(install), before);
    EXPECT_EQ(relaunches(1), std::vector<std::string>{relaunch_line("v1")});
    EXPECT_FALSE(fs::exists(c.ready_path));
    EXPECT_TRUE(recorded_failure(row.recorded, "retryInstall"));
  }
}

TEST_F(HelperRun, PackageChangedAfterTheChecksIsNotInstalled) {
  msiexec_installs_new_version();
  auto stop = base / "app-may-exit";
  pid_t app = start_app({"exit-on", stop.string()});
  auto c = command(UpdateHelperMode::Apply, static_cast<std::uint32_t>(app));
  auto before = snapshot(install);
  pid_t helper = start_helper(c);
  ASSERT_TRUE(wait_for(c.ready_path));
  // Same size, other bytes.
  std::string bytes = test_support::read_file(asset);
  bytes[0] ^= 1;
  test_support::write_file(asset, bytes);
  test_support::write_file(stop, "");
  EXPECT_EQ(wait_exit(helper), 5) << log_text(c);
  EXPECT_TRUE(lines_in_order(log_text(c), {
      "application process has exited",
      "asset hash mismatch: expected " + c.asset_sha256 + ", actual " + sha256_of(asset),
      "relaunching executable " + target.string(),
  }));
  EXPECT_FALSE(fs::exists(base / "Program Files" / "msiexec-ran"));
  EXPECT_EQ(snapshot(install), before);
  EXPECT_EQ(relaunches(1), std::vector<std::string>{relaunch_line("v1")});
  EXPECT_TRUE(recorded_failure("updateInstallAssetHashMismatch", "retryDownload"));
}

TEST_F(HelperRun, PackageThatCannotBeReadIsUnreadableNotMissing) {
  auto c = command(UpdateHelperMode::Test, static_cast<std::uint32_t>(::getpid()));
  hand_to_other_user();
  fs::permissions(asset, fs::perms::none);
  EXPECT_EQ(wait_exit(start_helper_as_other_user(c)), 22) << log_text(c);
  EXPECT_TRUE(lines_in_order(log_text(c), {
      "asset=" + asset.string(),
      "asset unreadable: failed to read " + asset.string() + " (Permission denied (os error 13))",
  }));
  EXPECT_FALSE(fs::exists(c.ready_path));
  EXPECT_EQ(saved_state().status, updater::UpdateStatus::InstallScheduled);
}

TEST_F(HelperRun, PackageMadeUnreadableAfterTheChecksIsNotInstalled) {
  msiexec_installs_new_version();
  auto stop = base / "app-may-exit";
  hand_to_other_user();
  pid_t app = start_as_other_user(target.string(), {"exit-on", stop.string()});
  auto c = command(UpdateHelperMode::Apply, static_cast<std::uint32_t>(app));
  auto before = snapshot(install);
  pid_t helper = start_helper_as_other_user(c);
  ASSERT_TRUE(wait_for(c.ready_path)) << log_text(c);
  fs::permissions(asset, fs::perms::none);
  test_support::write_file(stop, "");
  EXPECT_EQ(wait_exit(helper), 22) << log_text(c);
  EXPECT_TRUE(lines_in_order(log_text(c), {
      "application process has exited",
      "asset unreadable: failed to read " + asset.string() + " (Permission denied (os error 13))",
      "relaunching executable " + target.string(),
  }));
  EXPECT_FALSE(fs::exists(base / "Program Files" / "msiexec-ran"));
  EXPECT_EQ(snapshot(install), before);
  EXPECT_EQ(relaunches(1), std::vector<std::string>{relaunch_line("v1")});
  EXPECT_TRUE(recorded_failure("updateInstallAssetUnreadable", "retryDownload"));
}

TEST_F(HelperRun, WatchdogRelaunchesOnceWhenTheApplyHelperDies) {
  msiexec_installs_new_version();
  pid_t app = start_app({"linger"});
  auto c = command(UpdateHelperMode::Apply, static_cast<std::uint32_t>(app));
  pid_t apply = start_helper(c);
  ASSERT_TRUE(wait_for(c.ready_path));
  auto w = c;
  w.mode = UpdateHelperMode::Watchdog;
  w.wait_pid = static_cast<std::uint32_t>(apply);
  pid_t watchdog = start_helper(w);
  // The apply helper dies inside its grace period, before any marker.
  ::kill(apply, SIGKILL);
  EXPECT_EQ(wait_exit(watchdog), 0) << log_text(c);
  EXPECT_TRUE(lines_in_order(log_text(c), {
      "mode=watchdog",
      "watching update helper process " + std::to_string(apply),
      "application process has exited",
      "update helper exited without completion marker; persisting failure and relaunching existing target",
      "relaunching executable " + target.string(),
  }));
  EXPECT_EQ(relaunches(1), std::vector<std::string>{relaunch_line("v1")});
  EXPECT_TRUE(recorded_failure("updateInstallInstallerFailed", "retryInstall"));
}

TEST_F(HelperRun, TestModeValidatesAndTouchesNothing) {
  pid_t app = start_app({"linger"});
  auto c = command(UpdateHelperMode::Test, static_cast<std::uint32_t>(app));
  auto before = snapshot(install);
  EXPECT_EQ(wait_exit(start_helper(c)), 0) << log_text(c);
  EXPECT_TRUE(lines_in_order(log_text(c), {
      "mode=test",
      "writing helper ready marker " + c.ready_path.string(),
      "validated test request from 1.2.0 to 1.3.0",
  }));
  EXPECT_TRUE(fs::exists(c.ready_path));
  EXPECT_EQ(snapshot(install), before);
  EXPECT_EQ(::kill(app, 0), 0);  // the application was left alone
  EXPECT_EQ(saved_state().status, updater::UpdateStatus::InstallScheduled);
}
