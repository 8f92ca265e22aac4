// Staging the helper copy and launching it, with stand-ins for ditto and
// for the helper where a real one cannot show the fault.
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "../support/files.hpp"
#include "../support/temp_dir.hpp"
#include "helper_support.hpp"
#include "updater/helper/markers.hpp"
#include "updater/install/executor.hpp"
#include "updater/install/staging.hpp"
#include "updater/sha256.hpp"

using namespace updater::install;
using namespace helper_test;
namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

namespace {

// Directory iteration has no defined order, so the names are sorted to make them comparable with a
// fixed list. Subdirectories are listed by name but not entered.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The system follows from the install kind: MacosAppBundle gives macOS and every other kind gives
// Windows, whatever machine the tests run on.
updater::PlatformInfo platform_of(updater::InstallKind kind, std::optional<std::string> exe) {
  updater::PlatformInfo p;
  p.current_version = "1.2.0";
  p.os = kind == updater::InstallKind::MacosAppBundle ? updater::Os::Macos : updater::Os::Windows;
  p.arch = updater::Arch::X86_64;
  p.install_kind = kind;
  p.executable_path = std::move(exe);
  return p;
}

}  // namespace

TEST(HelperNames, SegmentsAndMarkerNames) {
  struct Row {
    std::string version, segment;
  } rows[] = {
      {"1.2.0-beta+5", "1.2.0-beta_5"},
      {"", "unknown"},
      {"版本 2", "___2"},
      {"../x", ".._x"},
      {"1.3.0", "1.3.0"},
  };
  // One underscore replaces each character, not each byte: the two Chinese characters and the
  // space give "___2", although they take seven bytes in UTF-8. Dots and hyphens are kept, so
  // "../x" loses only its slash and can no longer name a parent directory.
  for (const auto& row : rows) EXPECT_EQ(sanitize_segment(row.version), row.segment) << row.version;

  updater::UpdatePaths paths{"/u"};
  auto ready = build_ready_path(paths, "1.2.0");
  EXPECT_EQ(ready.parent_path(), fs::path("/u/staging"));
  // The time varies between runs, so only its shape is checked. regex_match has to cover the whole
  // name, which rules out extra text at either end.
  EXPECT_TRUE(std::regex_match(ready.filename().string(), std::regex(R"(helper-ready-1\.2\.0-\d{8}T\d{6}Z\.marker)")));
  auto done = updater::helper::completion_marker_path(ready).filename().string();
  // stem() cuts at the last dot only, so the dots inside 1.2.0 survive and just ".marker" is
  // exchanged for ".done".
  EXPECT_EQ(done, ready.stem().string() + ".done");
  auto log = build_log_path(paths, "1.2.0-beta+5");
  EXPECT_EQ(log.parent_path(), fs::path("/u/logs"));
  EXPECT_TRUE(std::regex_match(log.filename().string(), std::regex(R"(install-1\.2\.0-beta_5-\d{8}T\d{6}Z\.log)")));

  updater::helper::UpdateHelperCommand c;
  auto args = helper_process_args(c);
  // The count and order matter beyond this test. A shell sees args[0] as $1, so the "${21}" used
  // by the script helpers is args[20]; inserting an argument before it breaks them. Asserting the
  // size also guards the indexing below.
  ASSERT_EQ(args.size(), 25u);
  EXPECT_EQ(args[0], "--update-helper");
  EXPECT_EQ(args[1], "--mode");
}

TEST(HelperStaging, NsisStagesTheProgramWithItsLibraries) {
  test_support::TempDir dir;
  updater::UpdatePaths paths{dir.path() / "updates"};
  auto program_dir = dir.path() / "Program Files/Quirepad";
  write_file(program_dir / "Quirepad.exe", "program");
  // Set explicitly so that the mode check on the staged copy shows the bits were carried over and
  // did not come from the umask.
  fs::permissions(program_dir / "Quirepad.exe", fs::perms(0755));
  write_file(program_dir / "a.DLL", "a");
  write_file(program_dir / "b.dll", "b");
  write_file(program_dir / "c.txt", "c");
  auto staged = stage_helper_copy(paths, platform_of(updater::InstallKind::WindowsNsis, std::nullopt),
                                  program_dir / "Quirepad.exe");
  ASSERT_TRUE(staged.ok()) << staged.error().debug();
  EXPECT_EQ(staged->filename(), "tamsel-update-helper.exe");
  auto staged_dir = staged->parent_path();
  EXPECT_TRUE(std::regex_match(staged_dir.filename().string(), std::regex(R"(embedded-update-helper-\d+\.dir)")));
  EXPECT_EQ(staged_dir.parent_path(), paths.staging_dir());
  // Libraries are matched without regard to case, so a.DLL comes along, while c.txt stays behind.
  // The program itself appears only under its new name.
  EXPECT_EQ(names_in(staged_dir), (std::vector<std::string>{"a.DLL", "b.dll", "tamsel-update-helper.exe"}));
  EXPECT_EQ(read_file(*staged), "program");
  EXPECT_EQ(fs::status(*staged).permissions(), fs::perms(0755));
  // Both the staging directory and the one made for this copy must be closed to other users, since
  // a program is going to be started from there.
  EXPECT_EQ(fs::status(paths.staging_dir()).permissions(), fs::perms(0700));
  EXPECT_EQ(fs::status(staged_dir).permissions(), fs::perms(0700));
}

TEST(HelperStaging, PlainCopiesKeepTheExtension) {
  test_support::TempDir dir;
  updater::UpdatePaths paths{dir.path() / "updates"};
  write_file(dir.path() / "bin/tamsel-quirepad", "program");
  write_file(dir.path() / "bin/helper.bin", "program");
  struct Row {
    fs::path source;
    std::string pattern;
  } rows[] = {
      {dir.path() / "bin/tamsel-quirepad", R"(embedded-update-helper-\d+)"},
      {dir.path() / "bin/helper.bin", R"(embedded-update-helper-\d+\.bin)"},
  };
  for (const auto& row : rows) {
    // The platform says app bundle, but the source is a plain file, so it is copied as one file.
    // The second row also stages into a directory that the first has already created.
    auto staged = stage_helper_copy(paths, platform_of(updater::InstallKind::MacosAppBundle, std::nullopt), row.source);
    ASSERT_TRUE(staged.ok()) << staged.error().debug();
    EXPECT_TRUE(std::regex_match(staged->filename().string(), std::regex(row.pattern))) << *staged;
    EXPECT_EQ(read_file(*staged), "program");
  }
}

TEST(HelperStaging, MacosBundleThroughDitto) {
  test_support::TempDir dir;
  updater::UpdatePaths paths{dir.path() / "updates"};
  auto bundle = dir.path() / "Applications/Quirepad.APP";
  fs::create_directories(bundle);
  // The executable's place inside the bundle, Contents/MacOS/Quirepad, is what the staged path
  // must repeat below the copied bundle.
  auto platform = platform_of(updater::InstallKind::MacosAppBundle, (bundle / "Contents/MacOS/Quirepad").string());
  // Exit code 0 from ditto is not enough: in the last row it reports success without producing the
  // program, and staging must still fail.
  struct Row {
    const char* name;
    std::optional<Finished> ditto;  // absent: cannot be started
    bool makes_helper;
    std::string message;
  } rows[] = {
      {"copied", exited(0), true, ""},
      {"ditto fails", exited(1), false, "复制更新安装助手应用包失败"},
      {"ditto missing", std::nullopt, false, "准备更新安装助手失败：No such file or directory (os error 2)"},
      {"no helper inside", exited(0), false, "复制后的更新安装助手不可执行"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    RecordingRunner runner;
    // What ditto found at its target: a directory of ours, private and
    // empty, never a name left for it to create.
    std::string found;
    if (row.ditto) {
      auto answer = *row.ditto;
      bool makes = row.makes_helper;
      // found is captured by reference, which holds because the runner is called only within this
      // iteration. The probe has to run here, inside the answer, since the target's state before
      // copying cannot be seen afterwards.
      runner.answer("/usr/bin/ditto", [answer, makes, &found](const Command& c) -> core::Result<Finished> {
        struct stat st {};
        const fs::path target = c.args[1];
        if (::lstat(target.c_str(), &st) != 0) {
          found = "nothing";
        } else {
          // The mode is printed in decimal, so 0700 shows up as 448, the same as in the expected
          // text. As lstat does not follow links, a symlink at the target would be reported as
          // "other".
          found = std::string(S_ISDIR(st.st_mode) ? "dir" : "other") + " " + std::to_string(st.st_mode & 07777) +
                  (st.st_uid == ::geteuid() ? " ours" : " theirs") + (fs::is_empty(target) ? " empty" : " full");
        }
        if (makes) write_file(target / "Contents/MacOS/Quirepad", "helper");
        return answer;
      });
    }
    auto staged = stage_helper_copy(paths, platform, bundle, runner);
    // The runner records a command before looking up its answer, so there is exactly one call even
    // when ditto cannot be started, and its arguments can be indexed.
    ASSERT_EQ(runner.calls.size(), 1u);
    EXPECT_EQ(runner.calls[0].args[0], bundle.string());
    EXPECT_TRUE(std::regex_match(fs::path(runner.calls[0].args[1]).filename().string(),
                                 std::regex(R"(embedded-update-helper-\d+\.app)")));
    if (row.ditto) EXPECT_EQ(found, "dir " + std::to_string(0700) + " ours empty");
    if (row.message.empty()) {
      ASSERT_TRUE(staged.ok()) << staged.error().debug();
      EXPECT_EQ(*staged, fs::path(runner.calls[0].args[1]) / "Contents/MacOS/Quirepad");
    } else {
      ASSERT_FALSE(staged.ok());
      // The three failures share one code and differ only in their message, so the message tells
      // which step failed.
      EXPECT_EQ(staged.error().code, "updateInstallSpawnFailed");
      EXPECT_EQ(staged.error().message, row.message);
    }
  }
}

TEST(HelperStaging, StagingThatIsALinkIsRefused) {
  test_support::TempDir dir;
  updater::UpdatePaths paths{dir.path() / "updates"};
  fs::create_directories(paths.root);
  fs::create_directories(dir.path() / "elsewhere");
  // The link leads to an existing, writable directory, so following it would work. The refusal
  // must therefore come from noticing the link, and the empty target afterwards shows that nothing
  // was written through it.
  fs::create_directory_symlink(dir.path() / "elsewhere", paths.staging_dir());
  write_file(dir.path() / "bin/tamsel-quirepad", "program");
  auto staged = stage_helper_copy(paths, platform_of(updater::InstallKind::WindowsNsis, std::nullopt),
                                  dir.path() / "bin/tamsel-quirepad");
  ASSERT_FALSE(staged.ok());
  EXPECT_EQ(staged.error().code, "updateInstallSpawnFailed");
  EXPECT_TRUE(fs::is_empty(dir.path() / "elsewhere"));

  // A staging directory others may read is made private before use.
  fs::remove(paths.staging_dir());
  fs::create_directories(paths.staging_dir());
  // Creation modes are reduced by the umask, so the open mode has to be set separately to be
  // certain of 0777.
  fs::permissions(paths.staging_dir(), fs::perms(0777));
  EXPECT_TRUE(prepare_staging_dir(paths).ok());
  EXPECT_EQ(fs::status(paths.staging_dir()).permissions(), fs::perms(0700));
}

namespace {

// A real helper or a script in its place, launched as the application would.
class HelperLaunch : public ::testing::Test {
 protected:
  test_support::TempDir dir;
  updater::UpdatePaths paths;
  HelperLaunchRequest request;
  ProcessInstallExecutor executor;

  // Builds a request that passes the helper's checks, so that each test can spoil a single thing
  // and attribute the failure to it.
  void SetUp() override {
    paths.root = dir.path() / "updates";
    // The directories have to exist before the asset, log and marker paths below them are used.
    ASSERT_TRUE(paths.ensure_dirs().ok());
    write_file(dir.path() / "install/tamsel-quirepad", "program");
    auto asset = paths.downloads_dir() / "1.3.0/pkg.msi";
    write_file(asset, "package");
    auto& c = request.command;
    c.mode = updater::helper::UpdateHelperMode::Test;
    c.install_kind = updater::InstallKind::WindowsNsis;
    // The test process itself, which is certain to be alive while the helper starts.
    c.wait_pid = static_cast<std::uint32_t>(::getpid());
    c.state_path = paths.state_path();
    c.asset_path = asset;
    c.asset_sha256 = *updater::sha256_hex(asset);
    // The length of "package" in bytes; it has to change together with the contents written above.
    c.asset_size = 7;
    c.target_path = dir.path() / "install/tamsel-quirepad";
    c.log_path = build_log_path(paths, "1.3.0");
    c.ready_path = build_ready_path(paths, "1.3.0");
    c.current_version = "1.2.0";
    c.target_version = "1.3.0";
    request.helper_path = QP_APP_EXE;
  }

  // A shell script standing in for the helper; "${21}" is the ready path.
  void script_helper(const std::string& body, fs::perms mode = fs::perms(0755)) {
    request.helper_path = dir.path() / "helper.sh";
    write_file(request.helper_path, "#!/bin/sh\n" + body + "\n");
    fs::permissions(request.helper_path, mode);
  }
};

}  // namespace

TEST_F(HelperLaunch, RealHelperInTestModeIsReadyAndCollected) {
  auto status = executor.execute(request);
  ASSERT_TRUE(status.ok()) << status.error().debug();
  // The marker is still there after a successful launch; execute does not remove it on the way
  // out.
  EXPECT_TRUE(fs::exists(request.command.ready_path));
  EXPECT_NE(read_file(request.command.log_path).find("validated test request from 1.2.0 to 1.3.0\n"),
            std::string::npos);
  // No watchdog in test mode: nothing writes to the log afterwards.
  auto size = fs::file_size(request.command.log_path);
  // Gives a helper that is still running time to add a line, which would change the size compared
  // next.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_EQ(fs::file_size(request.command.log_path), size);
}

TEST_F(HelperLaunch, HelperThatFailsItsChecksReportsItsCode) {
  // The file has 7 bytes, so the size check fails while the hash still matches. The helper exits
  // with code 4 before it is ready, and the executor must pass that code on in the message.
  request.command.asset_size = 8;
  auto status = executor.execute(request);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().code, "updateInstallHelperHandshakeFailed");
  EXPECT_EQ(status.error().message, "更新安装助手在握手前退出，状态码：Some(4)");
  EXPECT_EQ(status.error().details.at("helperPath"), std::string(QP_APP_EXE));
}

TEST_F(HelperLaunch, StaleMarkersGoFirst) {
  using updater::helper::completion_marker_path;
  using updater::helper::relaunch_marker_path;
  // A helper that never writes its marker: only stale ones could end the wait.
  script_helper("sleep 30");
  // Far shorter than the script's 30 seconds, so the wait ends by timing out and not because the
  // helper exits.
  executor.handshake = std::chrono::milliseconds(300);
  for (const auto& p : {request.command.ready_path, completion_marker_path(request.command.ready_path),
                        relaunch_marker_path(request.command.ready_path)}) {
    write_file(p, "old\n");
  }
  auto status = executor.execute(request);
  // This also covers the ready marker: had the old one been left in place, the launch would have
  // passed for successful at once.
  ASSERT_FALSE(status.ok());
  EXPECT_FALSE(fs::exists(completion_marker_path(request.command.ready_path)));
  EXPECT_FALSE(fs::exists(relaunch_marker_path(request.command.ready_path)));
}

TEST_F(HelperLaunch, HelperThatNeverGetsReadyIsKilledAndCollected) {
  auto pid_file = dir.path() / "helper.pid";
  // exec makes sleep take over the shell's process, so the id written just before is the one that
  // gets killed. Without it, sleep would be a separate child that outlives the shell.
  script_helper("echo $$ > '" + pid_file.string() + "'\nexec sleep 30");
  // Long enough for the script to write its id first, since the file is read after the kill.
  executor.handshake = std::chrono::milliseconds(400);
  auto status = executor.execute(request);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().code, "updateInstallHelperHandshakeFailed");
  EXPECT_EQ(status.error().message, "等待更新安装助手就绪超时");
  EXPECT_EQ(status.error().details.at("readyPath"), request.command.ready_path.string());
  pid_t pid = std::stoi(read_file(pid_file));
  // Gone for good: not running and not left as a zombie of ours.
  EXPECT_EQ(::kill(pid, 0), -1);
  // A zombie still accepts signal 0, so ESRCH shows that the child was waited for as well as
  // killed.
  EXPECT_EQ(errno, ESRCH);
}

TEST_F(HelperLaunch, HelperThatCannotStartFailsWithItsText) {
  // The script is intact and lacks only its execute bits, so starting it fails with errno 13. That
  // is reported as a spawn failure, not as a failed handshake.
  script_helper("exit 0", fs::perms(0644));
  auto status = executor.execute(request);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().code, "updateInstallSpawnFailed");
  EXPECT_EQ(status.error().message, "启动更新安装助手失败：Permission denied (os error 13)");
  EXPECT_EQ(status.error().details.at("helperPath"), request.helper_path.string());
}

TEST_F(HelperLaunch, HelperInheritsNothingButNullStreams) {
  // Descriptors the application holds (a lock, a bus connection) without
  // close-on-exec, at a low and a high number.
  int sentinel = ::open("/dev/null", O_RDONLY);
  // Numbers 0 to 2 are the helper's own streams, so a sentinel there would be reported as leaked
  // even when nothing was.
  ASSERT_GE(sentinel, 3);
  // dup2 clears close-on-exec on the new descriptor, so 150 would reach the helper unless the
  // launch closes it. Being far above the sentinel, it also catches a cleanup that stops at low
  // numbers.
  ASSERT_EQ(::dup2(sentinel, 150), 150);
  auto report = dir.path() / "fds.txt";
  // The script looks at /proc/$$ because $$ stays the script's own id inside $(...), whereas the
  // readlink there has a pipe as its output. Touching the ready path comes last: it ends the
  // executor's wait, and the report is read right after that.
  script_helper("for n in " + std::to_string(sentinel) + " 150; do [ -e /proc/$$/fd/$n ] && echo leaked $n; done > '" +
                report.string() + "'\necho \"$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\" >> '" + report.string() +
                "'\ntouch \"${21}\"");
  auto status = executor.execute(request);
  ::close(sentinel);
  ::close(150);
  // Checked only after both descriptors are closed, because a failing ASSERT returns at once and
  // would leave them open for later tests.
  ASSERT_TRUE(status.ok()) << status.error().debug();
  // The whole text is compared, so a single "leaked" line in front of the three stream targets is
  // enough to fail.
  EXPECT_EQ(read_file(report), "/dev/null\n/dev/null\n/dev/null\n");
}
