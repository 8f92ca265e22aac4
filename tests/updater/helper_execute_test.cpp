// The helper's steps in-process, with a recording runner standing in for
// every tool: nothing real is started or signalled.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "../support/files.hpp"
#include "../support/temp_dir.hpp"
#include "helper_support.hpp"
#include "updater/helper/execute.hpp"
#include "updater/helper/macos_install.hpp"
#include "updater/helper/markers.hpp"
#include "updater/helper/windows_install.hpp"
#include "updater/helper/apply.hpp"
#include "updater/sha256.hpp"
#include "updater/state_record.hpp"

using namespace updater::helper;
using namespace helper_test;
namespace fs = std::filesystem;
using Code = UpdateHelperExitCode;
using test_support::read_file;
using test_support::write_file;

namespace {

// Compares the whole program text, so a relaunch counts only when it used the exact path of the
// target.
long runs_of(const RecordingRunner& r, const std::string& program) {
  auto programs = r.programs();
  return std::count(programs.begin(), programs.end(), program);
}

// Files are real and live below `dir`, while every tool call goes to the recording runner. Being a
// struct keeps the members public, which the row lambdas need as they work on a `HelperSteps&`.
// Tests that build a runner of their own also need a system made from it, with `temp_dir` copied
// over.
struct HelperSteps : ::testing::Test {
  test_support::TempDir dir;
  RecordingRunner runner;
  // Declared after `runner` because it is built from it. Answers added to `runner` later still
  // take effect, so the tests can change them between runs.
  HelperSystem system = fast_system(runner);
  UpdateHelperCommand cmd;

  void SetUp() override { reset(); }

  // A fresh installation, package and command.
  void reset() {
    // Log, markers, state file and package all lie below updates, so removing these two trees
    // leaves nothing of an earlier run that a check could mistake for a new result.
    fs::remove_all(dir.path() / "install");
    fs::remove_all(dir.path() / "updates");
    // Has to come before `set_package`, which fills in the asset path, size and hash that a fresh
    // command would wipe.
    cmd = UpdateHelperCommand();
    write_file(dir.path() / "install/app.exe", "program v1");
    write_file(dir.path() / "install/lib/core.dll", "library");
    set_package("pkg.msi", "twelve bytes");
    cmd.state_path = dir.path() / "updates/state.json";
    cmd.target_path = dir.path() / "install/app.exe";
    cmd.log_path = dir.path() / "updates/logs/install.log";
    cmd.ready_path = dir.path() / "updates/staging/helper-ready.marker";
    cmd.current_version = "1.2.0";
    cmd.target_version = "1.3.0";
    cmd.wait_pid = 4321;
    cmd.mode = UpdateHelperMode::Apply;
    cmd.install_kind = updater::InstallKind::WindowsNsis;
    system.temp_dir = dir.path() / "tmp";
    fs::create_directories(system.temp_dir);
    // The application is already gone unless a test says otherwise.
    runner.always("/bin/kill", exited(1));
  }

  // Size and hash are derived from the bytes just written, so the package passes validation until
  // a test spoils one of the fields. The default text "twelve bytes" is 12 bytes long, a number
  // the size and space tests rely on.
  void set_package(const std::string& name, const std::string& bytes) {
    cmd.asset_path = dir.path() / "updates/downloads/1.3.0" / name;
    write_file(cmd.asset_path, bytes);
    cmd.asset_size = bytes.size();
    cmd.asset_sha256 = *updater::sha256_hex(cmd.asset_path);
  }

  Code run() { return execute(cmd, system); }
  updater::UpdateStateDto state() {
    auto r = updater::read_update_state(read_file(cmd.state_path));
    EXPECT_TRUE(r.ok()) << read_file(cmd.state_path);
    // An unreadable record has already failed the test above; the default record merely lets the
    // caller carry on.
    return r.ok() ? *r : updater::UpdateStateDto();
  }
  // msiexec installs, the program starts again.
  void installs_fine(RecordingRunner& r) {
    // The target needs an entry as well, even an empty one, or the relaunch after the installer
    // counts as a failed start.
    r.started["msiexec.exe"] = {{ExitStatus{0, 0}}};
    r.started[cmd.target_path.string()] = {};
  }
  std::string log() { return read_file(cmd.log_path); }
  // The log after the eight header lines.
  std::string log_body() {
    std::string text = log();
    size_t at = 0;
    // Each step moves just past the next newline, so after eight of them `at` stands on the first
    // line behind the header: the title, then mode, install kind, pid, state, asset, target and
    // ready path.
    for (int i = 0; i < 8 && at != std::string::npos; ++i) at = text.find('\n', at) + 1;
    return text.substr(at);
  }
};

}  // namespace

TEST_F(HelperSteps, ValidationCodesAndLines) {
  // The table is built once, before the resets in the loop. Its texts stay right because every
  // reset writes the same bytes to the same path and so gives the same hash.
  const std::string asset = cmd.asset_path.string();
  struct Row {
    const char* name;
    std::function<void(HelperSteps&)> arrange;
    Code code;
    std::string line;
  } rows[] = {
      {"target missing", [](HelperSteps& t) { t.cmd.target_path = t.dir.path() / "install/gone.exe"; },
       Code::TargetMissing, "target missing: " + (dir.path() / "install/gone.exe").string()},
      {"asset missing", [](HelperSteps& t) { fs::remove(t.cmd.asset_path); }, Code::AssetMissing,
       "asset missing: " + asset + " (No such file or directory (os error 2))"},
      {"asset is a pipe",
       [](HelperSteps& t) {
         // A pipe exists but has no writer here, so opening it for an ordinary read would block.
         // The answer has to come from the file type, before any reading.
         fs::remove(t.cmd.asset_path);
         ::mkfifo(t.cmd.asset_path.c_str(), 0600);
       },
       Code::AssetMissing, "asset missing: " + asset + " (not a regular file)"},
      {"one byte short", [](HelperSteps& t) { t.cmd.asset_size = 13; }, Code::AssetSizeMismatch,
       "asset size mismatch: expected 13, actual 12"},
      {"other bytes", [](HelperSteps& t) { t.cmd.asset_sha256 = std::string(64, 'f'); }, Code::AssetHashMismatch,
       "asset hash mismatch: expected " + std::string(64, 'f') + ", actual " + cmd.asset_sha256},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The order matters: `reset` replaces the whole command, so the mode and the row's change have
    // to follow it.
    reset();
    cmd.mode = UpdateHelperMode::Test;
    row.arrange(*this);
    EXPECT_EQ(run(), row.code);
    // The whole body is one line: the run stops at the first problem and never gets as far as
    // announcing the ready marker.
    EXPECT_EQ(log_body(), row.line + "\n");
    EXPECT_FALSE(fs::exists(cmd.ready_path));
  }
}

TEST_F(HelperSteps, HeaderThenReadyMarkerInTestMode) {
  cmd.mode = UpdateHelperMode::Test;
  ASSERT_EQ(run(), Code::Success);
  ASSERT_EQ(run(), Code::Success);  // a second run appends
  std::string header = "tamsel-quirepad update helper\nmode=test\ninstall_kind=windows-nsis\nwait_pid=4321\nstate=" +
                       cmd.state_path.string() + "\nasset=" + cmd.asset_path.string() + "\ntarget=" +
                       cmd.target_path.string() + "\nready=" + cmd.ready_path.string() + "\n";
  std::string body = "writing helper ready marker " + cmd.ready_path.string() +
                     "\nvalidated test request from 1.2.0 to 1.3.0\n";
  // The file is appended to and each run writes its own header, so one log can hold several
  // attempts.
  EXPECT_EQ(log(), header + body + header + body);
  // Only the first word is fixed; what follows it is left open.
  EXPECT_EQ(read_file(cmd.ready_path).substr(0, 6), "ready ");
  EXPECT_TRUE(runner.calls.empty());  // nobody is waited for in test mode
}

TEST_F(HelperSteps, LogThatCannotOpenEndsTheRun) {
  // A directory exists at the log path, so it cannot be opened as a file for writing.
  fs::create_directories(dir.path() / "a-directory");
  cmd.log_path = dir.path() / "a-directory";
  EXPECT_EQ(run(), Code::LogWriteFailed);
  EXPECT_FALSE(fs::exists(cmd.ready_path));
  cmd.log_path = "/dev/full";  // opens, but no line can be written
  EXPECT_EQ(run(), Code::LogWriteFailed);
  EXPECT_FALSE(fs::exists(cmd.ready_path));
}

TEST_F(HelperSteps, FreeSpacePerVolume) {
  // The package is 12 bytes and the install tree holds "program v1" (10) and "library" (7). The
  // workspace needs twice the package, 24 bytes, and a Windows install adds a backup of the tree:
  // 24 + 17 = 41. The rows test exactly enough and one byte less, so 41 passes and 40 is refused.
  const std::uint64_t n = 12, install_bytes = 10 + 7;
  struct Row {
    updater::InstallKind kind;
    // Without a value the free space is unknown, and that does not stop the update.
    std::optional<std::uint64_t> available;
    Code code;
    std::string labels;
    std::uint64_t required;
  } rows[] = {
      {updater::InstallKind::Unknown, 2 * n, Code::Success, "", 0},
      {updater::InstallKind::Unknown, 2 * n - 1, Code::InsufficientSpace, "installer workspace", 2 * n},
      {updater::InstallKind::WindowsNsis, 2 * n + install_bytes, Code::Success, "", 0},
      {updater::InstallKind::WindowsNsis, 2 * n + install_bytes - 1, Code::InsufficientSpace,
       "installer workspace + Windows rollback backup", 2 * n + install_bytes},
      {updater::InstallKind::WindowsNsis, std::nullopt, Code::Success, "", 0},  // volume not queryable
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.kind));
    // `log_body` skips one header only, so the log of the previous row has to go first.
    fs::remove(cmd.log_path);
    cmd.mode = UpdateHelperMode::Test;
    cmd.install_kind = row.kind;
    std::vector<fs::path> probed;
    // The probe refers to locals of this iteration. That holds because each iteration installs a
    // new one before its run.
    system.available_bytes = [&](const fs::path& p) {
      probed.push_back(p);
      return row.available;
    };
    EXPECT_EQ(run(), row.code);
    // Staging and install directory share the test's volume: one query.
    EXPECT_EQ(probed.size(), 1u);
    if (row.code == Code::InsufficientSpace) {
      EXPECT_EQ(log_body(), "insufficient disk space at " + (dir.path() / "install").string() + ": required " +
                                std::to_string(row.required) + " bytes, available " +
                                std::to_string(*row.available) + " bytes (" + row.labels + ")\n");
    }
  }
}

TEST_F(HelperSteps, RollbackStorageLeavesAnInstallDirectoryThatHoldsTheReadyMarker) {
  // A backup kept in the marker's directory would here lie inside the very tree that is being
  // replaced, so the temp directory is used instead. `std::get` throws if the call returned an
  // exit code where a path is expected.
  auto inside = std::get<fs::path>(windows_rollback_storage_parent(system, cmd.target_path.parent_path() / "staging/r.marker",
                                                                   cmd.target_path.parent_path()));
  EXPECT_EQ(inside, system.temp_dir / "tamsel-quirepad-update-rollback");
  // With the marker outside the install directory, the backup goes beside the marker.
  auto outside = std::get<fs::path>(windows_rollback_storage_parent(system, cmd.ready_path, cmd.target_path.parent_path()));
  EXPECT_EQ(outside, cmd.ready_path.parent_path());
  // A bare file name has no parent directory to hold the backup, so the answer is an error code
  // and not a path.
  EXPECT_EQ(std::get<Code>(windows_rollback_storage_parent(system, "r.marker", "/opt")), Code::ReplacementFailed);
}

TEST_F(HelperSteps, MsiexecOutcomes) {
  struct Row {
    const char* name;
    // First come the answers of the started process, where nullopt means still running, then
    // whether the start fails. The first row is seen running once and then exits with 0; an empty
    // list never exits and runs into the time limit.
    RecordingRunner::Script script;
    Code code;
    std::string line;
    bool killed;
  } rows[] = {
      {"exit 0", {{std::nullopt, ExitStatus{0, 0}}}, Code::Success, "installer completed for version 1.3.0", false},
      {"exit 3", {{ExitStatus{3, 0}}}, Code::InstallerFailed, "installer exited with status Some(3)", false},
      {"signal", {{ExitStatus{std::nullopt, 9}}}, Code::InstallerFailed, "installer exited with status None", false},
      {"time limit", {{}}, Code::InstallerTimedOut, "installer timed out before completion", true},
      {"cannot start", {{}, true}, Code::InstallerFailed, "launching Windows MSI installer", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A runner per row starts with no calls and no kills, so the counts below belong to this row
    // alone.
    RecordingRunner r;
    r.always("/bin/kill", exited(1));
    r.started["msiexec.exe"] = row.script;
    r.started[cmd.target_path.string()] = {};
    HelperSystem s = fast_system(r);
    s.temp_dir = system.temp_dir;
    fs::remove(cmd.log_path);
    EXPECT_EQ(execute(cmd, s), row.code == Code::Success ? Code::Success : row.code);
    std::string text = log();
    // The added newline makes the text match up to the end of its log line, so an unexpected
    // suffix fails.
    EXPECT_NE(text.find(row.line + "\n"), std::string::npos) << text;
    // Only the installer that overruns its time is killed; one that has ended by itself or never
    // started is left alone.
    EXPECT_EQ(r.kills, row.killed ? 1 : 0);
    const Command* msiexec = nullptr;
    for (const auto& c : r.calls) {
      // Points into `r.calls`, which no longer grows once the run is over, so the pointer stays
      // valid for the checks below.
      if (c.program == "msiexec.exe") msiexec = &c;
    }
    ASSERT_TRUE(msiexec);
    EXPECT_TRUE(msiexec->search_path);
    EXPECT_EQ(msiexec->args, (std::vector<std::string>{"/i", cmd.asset_path.string(), "/passive", "/norestart"}));
    // Success or not, the program is started again exactly once.
    EXPECT_EQ(runs_of(r, cmd.target_path.string()), 1);
    // The scripted installer writes no files, so the old content has to be there after success and
    // failure alike.
    EXPECT_EQ(read_file(cmd.target_path), "program v1");
  }
}

TEST_F(HelperSteps, InstallerPreparationPerPackageName) {
  struct Row {
    // The extension is compared without regard to case, so SETUP.MSI goes to msiexec. Any other
    // name is prepared to be run as an .exe: "setup" and "setup.zip" both get a link called
    // setup.exe, while setup.exe needs none. Those three then end as an unsupported kind here.
    std::string package;
    bool runs_msiexec;
    std::string link_line;  // empty: no link
  } rows[] = {
      {"SETUP.MSI", true, ""},
      {"setup", false, "setup.exe"},
      {"setup.zip", false, "setup.exe"},
      {"setup.exe", false, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.package);
    // Removes the package, links and log of the previous row. `set_package` has to follow, as it
    // writes below this directory.
    fs::remove_all(dir.path() / "updates");
    RecordingRunner r;
    r.always("/bin/kill", exited(1));
    r.started["msiexec.exe"] = {{ExitStatus{0, 0}}};
    r.started[cmd.target_path.string()] = {};
    HelperSystem s = fast_system(r);
    set_package(row.package, "package");
    Code code = execute(cmd, s);
    bool ran = runs_of(r, "msiexec.exe") == 1;
    EXPECT_EQ(ran, row.runs_msiexec);
    EXPECT_EQ(code, row.runs_msiexec ? Code::Success : Code::UnsupportedInstallKind);
    // Means something only when the row names a link, so it is used only inside the condition
    // below.
    auto link = cmd.asset_path.parent_path() / row.link_line;
    if (!row.link_line.empty()) {
      EXPECT_NE(log().find("created .exe link for extensionless asset: " + link.string() + "\n"), std::string::npos);
      EXPECT_FALSE(fs::exists(link));  // removed after the installer step
    }
  }
}

TEST_F(HelperSteps, PortableMsixAndUnknownChangeNothing) {
  struct Row {
    updater::InstallKind kind;
    std::string line;
  } rows[] = {
      {updater::InstallKind::WindowsPortable, "windows portable install is manual-only"},
      {updater::InstallKind::WindowsMsix, "MSIX installs are managed by the Microsoft Store"},
      {updater::InstallKind::Unknown, "unsupported install kind"},
  };
  for (const auto& row : rows) {
    fs::remove(cmd.log_path);
    cmd.install_kind = row.kind;
    runner.started[cmd.target_path.string()] = {};
    auto before = snapshot(dir.path() / "install");
    EXPECT_EQ(run(), Code::UnsupportedInstallKind);
    // The refusal has to follow directly on the line about the exited process, which shows that no
    // install step was logged in between.
    EXPECT_NE(log().find("application process has exited\n" + row.line + "\n"), std::string::npos) << log();
    EXPECT_EQ(snapshot(dir.path() / "install"), before);
  }
}

TEST_F(HelperSteps, KillPathOnlyAfterAFreshLook) {
  // kill -0 answers "alive" until the test's "/bin/kill -9" has been sent.
  struct Row {
    const char* name;
    // What the fake kill reports and whether the process really goes away are set apart, because a
    // signal that was sent does not prove an exit.
    bool kill_succeeds;
    bool dies;
    Code code;
    std::vector<std::string> lines;
  } rows[] = {
      {"killed and gone", true, true, Code::Success,
       {"grace period elapsed, force-terminating process 4321", "sent terminate signal to process 4321",
        "application process has exited"}},
      {"kill fails, still there", false, false, Code::WaitTimedOut,
       {"grace period elapsed, force-terminating process 4321", "failed to terminate process 4321"}},
      {"killed but never gone", true, false, Code::WaitTimedOut,
       {"sent terminate signal to process 4321", "timed out waiting for process 4321 to exit"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    RecordingRunner r;
    bool sent = false;
    r.answer("/bin/kill", [&](const Command& c) -> core::Result<Finished> {
      // The first argument tells the real kill from the probe. For the probe, exit 0 means alive
      // and 1 means gone, and it turns to gone only after -9 has been sent in a row where the
      // process dies.
      if (c.args[0] == "-9") {
        sent = true;
        return exited(row.kill_succeeds ? 0 : 1);
      }
      return exited(sent && row.dies ? 1 : 0);
    });
    r.started["msiexec.exe"] = {{ExitStatus{0, 0}}};
    r.started[cmd.target_path.string()] = {};
    HelperSystem s = fast_system(r);
    s.temp_dir = system.temp_dir;
    fs::remove(cmd.log_path);
    // The failure rows check that this marker exists at the end, so one left by an earlier row
    // would hide a missing write.
    fs::remove(completion_marker_path(cmd.ready_path));
    EXPECT_EQ(execute(cmd, s), row.code);
    std::string text = log();
    // Carried from one line to the next, so the lines have to appear in the given order and not
    // just somewhere in the log.
    size_t at = 0;
    for (const auto& l : row.lines) {
      at = text.find(l + "\n", at);
      EXPECT_NE(at, std::string::npos) << l << "\n" << text;
    }
    int kill9 = 0;
    for (const auto& c : r.calls) {
      if (c.program == "/bin/kill" && c.args == std::vector<std::string>{"-9", "4321"}) ++kill9;
    }
    // Exactly one: a kill that fails or has no effect is not repeated.
    EXPECT_EQ(kill9, 1);
    if (row.code != Code::Success) {
      // Nothing was applied or started; the run is marked finished.
      EXPECT_EQ(runs_of(r, "msiexec.exe"), 0);
      EXPECT_EQ(runs_of(r, cmd.target_path.string()), 0);
      EXPECT_TRUE(fs::exists(completion_marker_path(cmd.ready_path)));
      EXPECT_FALSE(fs::exists(cmd.ready_path));
      EXPECT_EQ(state().status, updater::UpdateStatus::Failed);
      EXPECT_EQ(state().last_error->code, "updateInstallWaitTimedOut");
      EXPECT_EQ(state().last_error->action, "retryInstall");
    }
  }
}

TEST_F(HelperSteps, WaitPidsOutsideTheRangeAreNeverSignalled) {
  // These ids have a special meaning to kill: 0 addresses the caller's own process group, and
  // 4294967295 read as a signed 32-bit number is -1, which addresses every process the caller may
  // signal. The helper has to treat them as nothing to wait for.
  for (std::uint32_t pid : {0u, 4294967295u}) {
    RecordingRunner r;
    // If the helper did ask, this answer would keep it waiting and then lead it to the forced
    // kill. A successful run without any kill call shows that it never asked.
    r.always("/bin/kill", exited(0));  // would claim every id is alive
    r.always("/bin/ps", exited(0, "app.exe\n"));
    r.started["msiexec.exe"] = {{ExitStatus{0, 0}}};
    r.started[cmd.target_path.string()] = {};
    HelperSystem s = fast_system(r);
    s.temp_dir = system.temp_dir;
    cmd.wait_pid = pid;
    EXPECT_EQ(execute(cmd, s), Code::Success) << pid;
    for (const auto& c : r.calls) EXPECT_NE(c.program, "/bin/kill") << pid;
  }
}

TEST_F(HelperSteps, WatchdogDecidesFromTheMarkers) {
  struct Row {
    const char* name;
    // Either marker is enough to leave the program alone. With only the relaunch marker the new
    // program may already be running, and a second start would duplicate it. With neither, the
    // watchdog records the failure and starts the existing target itself.
    bool done, relaunching;
    std::string line;
    bool relaunches;
  } rows[] = {
      {"completion marker", true, false, "update helper completed; watchdog marker found at ", false},
      {"relaunch marker only", false, true,
       "update helper reached relaunch handoff without completion marker; treating handoff as successful to avoid "
       "duplicate relaunch (",
       false},
      {"neither", false, false,
       "update helper exited without completion marker; persisting failure and relaunching existing target", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    RecordingRunner r;
    // The watched helper is reported as gone at once, so the markers alone decide the outcome.
    r.always("/bin/kill", exited(1));
    r.started[cmd.target_path.string()] = {};
    HelperSystem s = fast_system(r);
    fs::remove(cmd.log_path);
    fs::create_directories(cmd.ready_path.parent_path());
    // Both markers are cleared before each row, as the previous row may have left one that would
    // change the decision.
    fs::remove(completion_marker_path(cmd.ready_path));
    fs::remove(relaunch_marker_path(cmd.ready_path));
    if (row.done) write_file(completion_marker_path(cmd.ready_path), "completed x\n");
    if (row.relaunching) write_file(relaunch_marker_path(cmd.ready_path), "relaunching x\n");
    cmd.mode = UpdateHelperMode::Watchdog;
    EXPECT_EQ(execute(cmd, s), Code::Success);
    EXPECT_NE(log().find(row.line), std::string::npos) << log();
    EXPECT_EQ(runs_of(r, cmd.target_path.string()), row.relaunches ? 1 : 0);
  }
  // A helper that outlives the watchdog's wait ends it with nothing touched.
  RecordingRunner r;
  r.always("/bin/kill", exited(0));
  HelperSystem s = fast_system(r);
  // The command still has the watchdog mode set by the loop. Only the probe differs now, reporting
  // a helper that stays alive.
  fs::remove(completion_marker_path(cmd.ready_path));
  EXPECT_EQ(execute(cmd, s), Code::WaitTimedOut);
  EXPECT_EQ(runs_of(r, cmd.target_path.string()), 0);
}

TEST_F(HelperSteps, FailedRestoreKeepsTheBackupAndTheDirectoryAsItWas) {
  auto install = dir.path() / "install";
  auto backup = dir.path() / "backup";
  write_file(backup / "app.exe", "program v1");
  ::mkfifo((backup / "pipe").c_str(), 0600);  // cannot be copied back
  auto before = snapshot(install);
  auto log_file = HelperLog::open(cmd.log_path);
  // Calls the rollback directly with a hand-made plan. app.exe could be copied back but the pipe
  // cannot, so the restore fails with part of the work possible.
  WindowsRollbackPlan plan{cmd.target_path, install, backup, fs::perms(0755), std::nullopt};
  EXPECT_EQ(rollback_windows_update(plan, *log_file), Code::ReplacementFailed);
  // A restore that breaks off must not leave a half-copied tree in place of the installed one. The
  // backup stays too, as it may be the only complete copy.
  EXPECT_EQ(snapshot(install), before);
  EXPECT_TRUE(fs::exists(backup / "app.exe"));
  EXPECT_NE(log().find("rollback backup is retained at " + backup.string() + " for manual recovery\n"),
            std::string::npos);
  // Nothing else is left beside the install directory.
  int entries = 0;
  // `rfind` from position 0 matches only at the start of the name, and the comparison adds 1 for
  // each leftover with that prefix.
  for (auto& e : fs::directory_iterator(dir.path())) entries += e.path().filename().string().rfind(".tamsel", 0) == 0;
  EXPECT_EQ(entries, 0);
}

namespace {

// Calls the bundle installer directly, so waiting, validation and relaunch play no part and an
// exit code can only come from the bundle steps.
struct BundleCase : HelperSteps {
  fs::path stage;
  void SetUp() override {
    // This override hides the base `SetUp`, so the reset has to be made here, and before the
    // target is changed because it replaces the command.
    reset();
    cmd.target_path = dir.path() / "Applications/B.app";
    fs::create_directories(cmd.target_path);
    stage = dir.path() / "Applications/.tamsel-quirepad-update-stage-1";
    fs::create_directories(stage);
  }
  // ditto -x -k unpacks these bundles (a name ending in "@" becomes a link).
  void zip_holds(std::vector<std::string> names) {
    // The names are captured by value because the runner keeps this answer after the function has
    // returned. Argument 3 is the output directory in "-x -k archive directory".
    runner.answer("/usr/bin/ditto", [names](const Command& c) -> core::Result<Finished> {
      fs::path out = c.args.at(3);
      for (const auto& n : names) {
        if (n.back() == '@') {
          // The link points to a real directory whose own name does not end in .app. If the link
          // is not counted, no bundle is left to find.
          fs::create_directories(out / "elsewhere");
          fs::create_symlink(out / "elsewhere", out / n.substr(0, n.size() - 1));
        } else {
          fs::create_directories(out / n / "Contents");
        }
      }
      return exited(0);
    });
  }
  // Opens the log anew on each call, so several installs in one test add to the same file.
  Code install(const std::string& ext) {
    auto log_file = HelperLog::open(cmd.log_path);
    return install_macos_bundle(ext, cmd, stage, system, *log_file);
  }
};

}  // namespace

TEST_F(BundleCase, ZipChoices) {
  struct Row {
    std::vector<std::string> bundles;
    std::string target;
    // ReplacementFailed marks the rows in which a bundle was chosen and went as far as spctl,
    // AssetExtractFailed those in which none could be chosen. A bundle with the target's name
    // wins, a single bundle is taken whatever its name, and several without a match are refused.
    Code code;
    std::string line;
    std::string assessed;  // bundle handed to spctl, empty when none
  } rows[] = {
      {{"A.app", "B.app"}, "B.app", Code::ReplacementFailed, "", "B.app"},
      {{"A.app", "B.app"}, "C.app", Code::AssetExtractFailed,
       "multiple app bundles found in update payload and none matched target name", ""},
      {{"Only.app"}, "C.app", Code::ReplacementFailed, "", "Only.app"},
      {{"X.app@"}, "X.app", Code::AssetExtractFailed, "no app bundle found in extracted update payload", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.target);
    // Assigned in place because `system` was built from this very object; a new local runner would
    // not be asked. It also drops the earlier answers, so `zip_holds` has to come after it.
    runner = RecordingRunner();
    runner.existing_programs = {"/usr/sbin/spctl"};
    runner.always("/usr/sbin/spctl", exited(0));
    // The fake ditto only adds directories, so bundles of the previous row would otherwise count
    // as part of this payload.
    fs::remove_all(stage / "unzipped");
    fs::remove(cmd.log_path);
    cmd.target_path = dir.path() / "Applications" / row.target;
    zip_holds(row.bundles);
    EXPECT_EQ(install("zip"), row.code);
    if (!row.line.empty()) EXPECT_NE(log().find(row.line + "\n"), std::string::npos) << log();
    std::string assessed;
    for (const auto& c : runner.calls) {
      if (c.program == "/usr/sbin/spctl") {
        EXPECT_EQ(c.args[0], "--assess");
        // Takes the last path component, so the check tells which bundle was chosen without
        // depending on where it was unpacked.
        assessed = fs::path(c.args.back()).filename().string();
      }
    }
    EXPECT_EQ(assessed, row.assessed);
    // Unpacking comes first and goes to a subdirectory of the stage.
    EXPECT_EQ(runner.calls.front().args,
              (std::vector<std::string>{"-x", "-k", cmd.asset_path.string(), (stage / "unzipped").string()}));
  }
}

TEST_F(BundleCase, AssessmentNeverInstalls) {
  struct Row {
    // spctl is asked only if it exists: two calls with it, ditto and spctl, and one without. A
    // missing tool leaves no trace in the log.
    bool spctl_exists;
    Finished answer;
    std::string line;
  } rows[] = {
      {true, exited(0), ""},
      {true, exited(3), "spctl assess failed with status Some(3)"},
      {false, exited(0), ""},
  };
  for (const auto& row : rows) {
    runner = RecordingRunner();
    if (row.spctl_exists) runner.existing_programs = {"/usr/sbin/spctl"};
    runner.always("/usr/sbin/spctl", row.answer);
    fs::remove_all(stage / "unzipped");
    fs::remove(cmd.log_path);
    zip_holds({"B.app"});
    // The code is the same whether spctl accepts, refuses or is absent, so even a good assessment
    // does not lead to an installed bundle.
    EXPECT_EQ(install("zip"), Code::ReplacementFailed);
    // Starts at the last extraction line, so the search for spctl covers only what followed it.
    std::string tail = log().substr(log().rfind("extracting app zip"));
    EXPECT_EQ(tail.find("spctl") != std::string::npos, !row.line.empty()) << tail;
    EXPECT_EQ(runner.calls.size(), row.spctl_exists ? 2u : 1u);
  }
}

TEST_F(BundleCase, UnsupportedFormatsAndFailingTools) {
  for (std::string ext : {"gz", ""}) {
    EXPECT_EQ(install(ext), Code::AssetExtractFailed);
    EXPECT_NE(log().find("unsupported macOS asset format for install: " + cmd.asset_path.string()), std::string::npos);
  }
  // Changes the tool and not the format: a zip is supported, but a failing ditto still ends as an
  // extraction error.
  runner.always("/usr/bin/ditto", exited(1));
  EXPECT_EQ(install("zip"), Code::AssetExtractFailed);
  EXPECT_NE(log().find("ditto extract exited with status Some(1)\n"), std::string::npos);
}

TEST_F(BundleCase, DmgIsMountedCopiedDetachedAndAssessed) {
  runner.existing_programs = {"/usr/sbin/spctl"};
  runner.always("/usr/sbin/spctl", exited(0));
  int detaches = 0;
  // Filled in by the fake attach, because the mount directory is chosen during the run and is not
  // known beforehand.
  fs::path mount;
  runner.answer("/usr/bin/hdiutil", [&](const Command& c) -> core::Result<Finished> {
    if (c.args[0] == "attach") {
      // Argument 4 is the value after -mountpoint. Creating bundles there stands for the mounted
      // image; of the two, B.app carries the target's name and should be the one copied.
      mount = c.args[4];
      fs::create_directories(mount / "B.app/Contents");
      fs::create_directories(mount / "Other.app");
      return exited(0);
    }
    // The plain detach fails once; the forced one works.
    return exited(++detaches == 1 ? 16 : 0);
  });
  runner.answer("/usr/bin/ditto", [](const Command& c) -> core::Result<Finished> {
    // The copy has to exist afterwards, because the assessment is run on the staged bundle and not
    // on the mounted one.
    fs::create_directories(c.args[1]);
    return exited(0);
  });
  EXPECT_EQ(install("dmg"), Code::ReplacementFailed);
  // Program and arguments are joined in one list per call, so a single comparison covers the
  // calls, their order and every argument. It shows the image detached before spctl is asked.
  std::vector<std::vector<std::string>> seen;
  for (const auto& c : runner.calls) {
    std::vector<std::string> v{c.program};
    v.insert(v.end(), c.args.begin(), c.args.end());
    seen.push_back(v);
  }
  auto copy = (stage / "B.app").string();
  std::vector<std::vector<std::string>> expected = {
      {"/usr/bin/hdiutil", "attach", "-nobrowse", "-readonly", "-mountpoint", mount.string(), cmd.asset_path.string()},
      {"/usr/bin/ditto", (mount / "B.app").string(), copy},
      {"/usr/bin/hdiutil", "detach", mount.string()},
      {"/usr/bin/hdiutil", "detach", "-force", mount.string()},
      {"/usr/sbin/spctl", "--assess", "--type", "execute", copy},
  };
  EXPECT_EQ(seen, expected);
  EXPECT_NE(log().find("hdiutil detach exited with status Some(16); retrying with -force\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(mount));
  // The mount directory is made directly in the system's temp directory, not in the stage beside
  // the target.
  EXPECT_EQ(mount.parent_path(), system.temp_dir);

  // A failed attach removes the mount directory and stops.
  runner = RecordingRunner();
  runner.answer("/usr/bin/hdiutil", [&](const Command& c) -> core::Result<Finished> {
    // Keeps the path of the second attempt, so the last check looks at its directory and not at
    // the one already removed.
    mount = c.args[4];
    return exited(1);
  });
  EXPECT_EQ(install("dmg"), Code::AssetExtractFailed);
  EXPECT_NE(log().find("hdiutil attach exited with status Some(1)\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(mount));
}

TEST_F(HelperSteps, PendingVerificationRecordFromWhateverTheFileHeld) {
  struct Row {
    const char* name;
    std::optional<std::string> file;
    // A target version already in the record is kept, 1.4.0 in the last row; otherwise the
    // command's 1.3.0 is used. The current version always comes from the command, so 1.2.0
    // replaces the recorded 1.0.0.
    std::optional<std::string> latest;
  } rows[] = {
      {"no file", std::nullopt, "1.3.0"},
      {"not JSON", "{broken", "1.3.0"},
      {"a record with its own target", R"({"status":"downloaded","currentVersion":"1.0.0","latestVersion":"1.4.0","channel":"beta","assetName":"pkg.msi"})", "1.4.0"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    reset();
    // Written after `reset`, which deletes the directory that holds the state file.
    if (row.file) write_file(cmd.state_path, *row.file);
    RecordingRunner r;
    r.always("/bin/kill", exited(1));
    installs_fine(r);
    HelperSystem s = fast_system(r);
    s.temp_dir = system.temp_dir;
    ASSERT_EQ(execute(cmd, s), Code::Success) << log();
    auto saved = state();
    // A successful run still leaves the record at Installing, with no error and a start time.
    EXPECT_EQ(saved.status, updater::UpdateStatus::Installing);
    EXPECT_EQ(saved.current_version, "1.2.0");
    EXPECT_EQ(saved.latest_version, row.latest);
    EXPECT_EQ(saved.install_log_path, cmd.log_path.string());
    EXPECT_EQ(saved.install_mode, updater::UpdateInstallMode::Apply);
    EXPECT_TRUE(saved.install_started_at.has_value());
    EXPECT_FALSE(saved.last_error.has_value());
    EXPECT_FALSE(saved.install_kind.has_value());
    // Picks out the rows without a usable record: no file, or "{broken", which has 7 characters
    // and so falls below 10. These get the stable channel and no asset name, while the full record
    // keeps beta and pkg.msi.
    if (!row.file || row.file->front() != '{' || row.file->size() < 10) {
      EXPECT_EQ(saved.channel, updater::UpdateChannel::Stable);
      EXPECT_FALSE(saved.asset_name.has_value());
    } else {
      EXPECT_EQ(saved.channel, updater::UpdateChannel::Beta);
      EXPECT_EQ(saved.asset_name, "pkg.msi");
    }
  }
}

TEST_F(HelperSteps, StateLockHeldElsewhereLeavesTheInstallUnrecorded) {
  // A live holder (this very process) that never lets go.
  write_file(dir.path() / "updates/state.lock", std::to_string(::getpid()) + " 2099-01-01T00:00:00+00:00\n");
  // The fresh time keeps the lock from looking abandoned by its age, and the pid inside belongs to
  // a process that is alive.
  fs::last_write_time(dir.path() / "updates/state.lock", fs::file_time_type::clock::now());
  RecordingRunner r;
  r.always("/bin/kill", exited(1));
  installs_fine(r);
  HelperSystem s = fast_system(r);
  s.temp_dir = system.temp_dir;
  EXPECT_EQ(execute(cmd, s), Code::StateWriteFailed);
  EXPECT_NE(log().find("timed out waiting for state lock " + (dir.path() / "updates/state.lock").string() + "\n"),
            std::string::npos);
  // With neither marker written, a watchdog takes its third way from the test above: it records
  // the failure and starts the target. The helper itself has started nothing, so the program is
  // not launched twice.
  EXPECT_FALSE(fs::exists(completion_marker_path(cmd.ready_path)));
  EXPECT_FALSE(fs::exists(relaunch_marker_path(cmd.ready_path)));
  EXPECT_EQ(runs_of(r, cmd.target_path.string()), 0);
}

TEST_F(HelperSteps, NewProgramThatCannotStartIsRolledBack) {
  RecordingRunner r;
  r.always("/bin/kill", exited(1));
  // msiexec "installs" a new program file; starting it then fails.
  auto before = snapshot(dir.path() / "install");
  // The third member is the installer's effect on the files: it overwrites app.exe and removes
  // lib. The target gets no entry in `started`, and that is what makes the relaunch fail.
  r.started["msiexec.exe"] = {{ExitStatus{0, 0}}, false, [&] {
                                write_file(cmd.target_path, "program v2");
                                fs::remove_all(dir.path() / "install/lib");
                              }};
  HelperSystem s = fast_system(r);
  s.temp_dir = system.temp_dir;
  EXPECT_EQ(execute(cmd, s), Code::RelaunchFailed);
  // The rollback has to bring back both kinds of change, the overwritten file and the deleted
  // directory.
  EXPECT_EQ(snapshot(dir.path() / "install"), before);
  EXPECT_EQ(state().last_error->code, "updateInstallRelaunchFailed");
  EXPECT_FALSE(fs::exists(completion_marker_path(cmd.ready_path)));
  EXPECT_FALSE(fs::exists(relaunch_marker_path(cmd.ready_path)));
}

TEST_F(HelperSteps, BundleRelaunchGoesThroughOpen) {
  auto log_file = HelperLog::open(cmd.log_path);
  runner.always("/usr/bin/open", exited(1));
  // The suffix is recognised in any letter case. A bundle is a directory, so it is handed to open
  // instead of being started like a program file.
  EXPECT_EQ(relaunch_target(system, "/Applications/X.APP", *log_file), Code::RelaunchFailed);
  EXPECT_EQ(log(), "relaunching app bundle /Applications/X.APP\nopen exited with status Some(1)\n");
  // Replaces the earlier answer for the same program, so the second relaunch succeeds with the
  // same system and log.
  runner.always("/usr/bin/open", exited(0));
  EXPECT_EQ(relaunch_target(system, "/Applications/X.app", *log_file), Code::Success);
  EXPECT_EQ(runner.calls.back().args, std::vector<std::string>{"/Applications/X.app"});
}

TEST(HelperFailedInstall, RecordedCodesAndActions) {
  struct Row {
    Code code;
    // The action follows from what is at fault. Where the package is missing, damaged or
    // unreadable, installing it again cannot help and a new download is offered; the other codes
    // here keep the package and retry the install.
    std::string error_code, action;
  } rows[] = {
      {Code::UnsupportedInstallKind, "updateInstallUnsupportedKind", "retryInstall"},
      {Code::ReplacementFailed, "updateInstallReplaceFailed", "retryInstall"},
      {Code::InstallerVersionMismatch, "updateInstallVersionMismatch", "retryInstall"},
      {Code::AssetMissing, "updateInstallAssetMissing", "retryDownload"},
      {Code::AssetSizeMismatch, "updateInstallAssetSizeMismatch", "retryDownload"},
      {Code::AssetHashMismatch, "updateInstallAssetHashMismatch", "retryDownload"},
      {Code::AssetExtractFailed, "updateInstallAssetExtractFailed", "retryDownload"},
      {Code::AssetUnreadable, "updateInstallAssetUnreadable", "retryDownload"},
      {Code::InstallerFailed, "updateInstallInstallerFailed", "retryInstall"},
  };
  for (const auto& row : rows) {
    auto e = failed_install_error(row.code);
    EXPECT_EQ(e.code, row.error_code);
    EXPECT_EQ(e.action, row.action) << row.error_code;
    EXPECT_TRUE(e.is_recoverable);
  }
}

TEST_F(HelperSteps, MacosBranchClearsStagesBeforeAndAfter) {
  auto apps = dir.path() / "Applications";
  cmd.target_path = apps / "Quirepad.app";
  fs::create_directories(cmd.target_path / "Contents/MacOS");
  // One stale stage is a directory with content and the next a plain file, and both have to go.
  // The third entry shares only the beginning of the name and has to stay, so the match needs the
  // full stage prefix.
  write_file(apps / ".tamsel-quirepad-update-stage-1/old", "x");
  write_file(apps / ".tamsel-quirepad-update-stage-2", "x");
  write_file(apps / ".tamsel-quirepad-other", "kept");
  cmd.install_kind = updater::InstallKind::MacosAppBundle;
  // The upper-case extension still has to be taken as a zip, or ditto would not be called and
  // `stage` would stay empty.
  set_package("Quirepad.ZIP", "zip bytes");
  fs::path stage;
  runner.answer("/usr/bin/ditto", [&](const Command& c) -> core::Result<Finished> {
    // ditto unpacks into a subdirectory of the stage, so the parent of its output path is the
    // stage made for this run.
    stage = fs::path(c.args[3]).parent_path();
    return exited(1);
  });
  runner.always("/usr/bin/open", exited(0));
  EXPECT_EQ(run(), Code::AssetExtractFailed);
  EXPECT_NE(log().find("removed stale macOS update stage " + (apps / ".tamsel-quirepad-update-stage-1").string()),
            std::string::npos);
  EXPECT_FALSE(fs::exists(apps / ".tamsel-quirepad-update-stage-1"));
  EXPECT_FALSE(fs::exists(apps / ".tamsel-quirepad-update-stage-2"));
  EXPECT_TRUE(fs::exists(apps / ".tamsel-quirepad-other"));
  // The new stage lies in the same directory as the target bundle. It is removed even though the
  // extraction failed, so a failed update leaves no stage behind.
  EXPECT_EQ(stage.parent_path(), apps);
  EXPECT_FALSE(fs::exists(stage));
  EXPECT_EQ(state().last_error->code, "updateInstallAssetExtractFailed");
}
