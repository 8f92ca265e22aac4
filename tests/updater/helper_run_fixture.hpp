#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../support/files.hpp"
#include "../support/temp_dir.hpp"
#include "helper_support.hpp"
#include "updater/helper/command.hpp"
#include "updater/state_record.hpp"
#include "updater/process/process.hpp"

namespace helper_test {

namespace fs = std::filesystem;

// A temporary installation of the fake application, an updates directory
// and a stand-in "msiexec.exe" on PATH, for runs of the real helper binary.
class HelperRunFixture : public ::testing::Test {
 protected:
  test_support::TempDir dir;
  fs::path base;  // fresh for every SetUp, so a table can run one installation per row
  fs::path install, target, updates, staging, state, asset, bin, record;
  std::string saved_path;

  void SetUp() override {
    base = dir.path() / std::to_string(++runs_);
    install = base / "Program Files" / "Quirepad";
    // Longer than the 15 bytes the process table keeps of a name.
    target = install / "tamsel-quirepad-notes";
    updates = base / "updates";
    staging = updates / "staging";
    state = updates / "state.json";
    bin = base / "bin";
    record = base / "relaunches.txt";
    fs::create_directories(install / "lib" / "deep");
    fs::copy_file(QP_FAKE_APP, target);
    fs::permissions(target, fs::perms(0755));
    test_support::write_file(install / "version.txt", "v1\n");
    test_support::write_file(install / "lib" / "core.dll", std::string("\0\1\2core", 7));
    test_support::write_file(install / "lib" / "deep" / "data.bin", "deep data");
    fs::permissions(install / "lib" / "deep", fs::perms(0750));
    fs::permissions(install / "lib" / "core.dll", fs::perms(0640));
    fs::create_symlink("lib", install / "current");
    fs::create_directories(staging);
    fs::create_directories(bin);
    use_package("pkg.msi", "msi package of 1.3.0");
    write_downloaded_state();

    const char* path = std::getenv("PATH");
    saved_path = path ? path : "";
    setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
    setenv("FAKE_APP_RECORD", record.c_str(), 1);
    setenv("QP_TEST_INSTALL_DIR", install.c_str(), 1);
  }

  void TearDown() override {
    for (pid_t pid : started_) {
      ::kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    setenv("PATH", saved_path.c_str(), 1);
    unsetenv("FAKE_APP_RECORD");
    unsetenv("QP_TEST_INSTALL_DIR");
  }

  void use_package(const std::string& name, const std::string& bytes) {
    asset = updates / "downloads" / "1.3.0" / name;
    test_support::write_file(asset, bytes);
  }

  // What the application recorded before it handed over to the helper.
  void write_downloaded_state() {
    updater::UpdateStateDto record = updater::UpdateStateDto::fresh("1.2.0");
    record.status = updater::UpdateStatus::InstallScheduled;
    record.latest_version = "1.3.0";
    record.asset_name = asset.filename().string();
    record.asset_path = asset.string();
    test_support::write_file(state, record.to_json().dump(2) + "\n");
  }
  updater::UpdateStateDto saved_state() const {
    auto r = updater::read_update_state(test_support::read_file(state));
    EXPECT_TRUE(r.ok()) << test_support::read_file(state);
    return r.ok() ? *r : updater::UpdateStateDto();
  }
  // A failed install recorded with this code and action.
  ::testing::AssertionResult recorded_failure(const std::string& code, const std::string& action) const {
    auto s = saved_state();
    if (s.status != updater::UpdateStatus::Failed || !s.last_error || s.last_error->code != code ||
        s.last_error->action != action || !s.last_error->is_recoverable) {
      return ::testing::AssertionFailure() << test_support::read_file(state);
    }
    return ::testing::AssertionSuccess();
  }

  // "msiexec.exe" on PATH running `body` (a shell script).
  void msiexec_stand_in(const std::string& body) {
    auto script = bin / "msiexec.exe";
    test_support::write_file(script, "#!/bin/sh\n" + body + "\n");
    fs::permissions(script, fs::perms(0755));
  }
  // Installs version 2 in place, as a successful installer would.
  void msiexec_installs_new_version() {
    msiexec_stand_in(
        "[ \"$1\" = /i ] && [ \"$3\" = /passive ] && [ \"$4\" = /norestart ] || exit 9\n"
        "echo v2 > \"$QP_TEST_INSTALL_DIR/version.txt\"\n"
        "touch \"$QP_TEST_INSTALL_DIR/../msiexec-ran\"");
  }
  // Damages the installation, then fails.
  void msiexec_breaks_install_and_fails() {
    msiexec_stand_in(
        "echo broken > \"$QP_TEST_INSTALL_DIR/version.txt\"\n"
        "rm -rf \"$QP_TEST_INSTALL_DIR/lib\"\n"
        "touch \"$QP_TEST_INSTALL_DIR/../msiexec-ran\"\n"
        "exit 3");
  }

  updater::helper::UpdateHelperCommand command(updater::helper::UpdateHelperMode mode, std::uint32_t wait_pid) {
    updater::helper::UpdateHelperCommand c;
    c.mode = mode;
    c.install_kind = updater::InstallKind::WindowsNsis;
    c.wait_pid = wait_pid;
    c.state_path = state;
    c.asset_path = asset;
    c.asset_sha256 = sha256_of(asset);
    c.asset_size = fs::file_size(asset);
    c.target_path = target;
    c.log_path = updates / "logs" / "install-1.3.0.log";
    c.ready_path = staging / "helper-ready-1.3.0-20250101T000000Z.marker";
    c.current_version = "1.2.0";
    c.target_version = "1.3.0";
    return c;
  }

  // Starts a process that the test owns (and kills at the end if it lingers).
  pid_t start(const std::string& program, std::vector<std::string> args) {
    auto c = updater::process::Command::of(program, std::move(args));
    c.stdin_mode = c.stdout_mode = c.stderr_mode = updater::process::Stdio::Null;
    auto child = updater::process::spawn(c);
    EXPECT_TRUE(child.ok());
    if (!child.ok()) return -1;
    pid_t pid = (*child)->pid();
    started_.push_back(pid);
    return pid;
  }
  pid_t start_app(std::vector<std::string> args) { return start(target.string(), std::move(args)); }
  pid_t start_helper(const updater::helper::UpdateHelperCommand& c) {
    auto args = c.to_args();
    args.insert(args.begin(), "--update-helper");
    return start(QP_APP_EXE, args);
  }

  // Root reads a file whatever its mode, so a package the helper must fail
  // to read needs a helper that is not root: then the installation belongs
  // to another user and the helper and the application run as that user.
  // A test that is not run as root is such a user already.
  static constexpr uid_t kOtherUser = 65534;
  static bool is_root() { return ::geteuid() == 0; }
  void hand_to_other_user() {
    if (!is_root()) return;
    fs::permissions(dir.path(), fs::perms(0711));
    ASSERT_EQ(::lchown(base.c_str(), kOtherUser, kOtherUser), 0);
    for (const auto& entry : fs::recursive_directory_iterator(base)) {
      ASSERT_EQ(::lchown(entry.path().c_str(), kOtherUser, kOtherUser), 0) << entry.path();
    }
  }
  pid_t start_as_other_user(const std::string& program, std::vector<std::string> args) {
    if (!is_root()) return start(program, std::move(args));
    const std::string id = std::to_string(kOtherUser);
    args.insert(args.begin(), {"--reuid=" + id, "--regid=" + id, "--clear-groups", "--", program});
    return start("/usr/bin/setpriv", std::move(args));
  }
  pid_t start_helper_as_other_user(const updater::helper::UpdateHelperCommand& c) {
    auto args = c.to_args();
    args.insert(args.begin(), "--update-helper");
    return start_as_other_user(QP_APP_EXE, args);
  }

  // The exit code of a child that the test started (-1 after a signal).
  int wait_exit(pid_t pid) {
    int raw = 0;
    waitpid(pid, &raw, 0);
    std::erase(started_, pid);
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  void forget(pid_t pid) { std::erase(started_, pid); }

  static bool wait_for(const fs::path& p, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (fs::exists(p)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return fs::exists(p);
  }

  // The relaunch records once `count` are there (or after a few seconds).
  std::vector<std::string> relaunches(size_t count) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::vector<std::string> lines;
    for (;;) {
      lines.clear();
      std::istringstream in(test_support::read_file(record));
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      if (lines.size() >= count || std::chrono::steady_clock::now() >= end) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Any further relaunch would come right after the first.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    lines.clear();
    std::istringstream in(test_support::read_file(record));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::string relaunch_line(const std::string& version) const {
    return "argc=1 cwd=" + fs::current_path().string() + " fds=0,1,2 version=" + version;
  }

  std::string log_text(const updater::helper::UpdateHelperCommand& c) const { return test_support::read_file(c.log_path); }

  static std::string sha256_of(const fs::path& p);

 private:
  std::vector<pid_t> started_;
  int runs_ = 0;
};

// Whether lines starting with each of `prefixes` appear in `text` in this
// order (other lines may come between).
inline ::testing::AssertionResult lines_in_order(const std::string& text, const std::vector<std::string>& prefixes) {
  std::istringstream in(text);
  std::string line;
  for (const auto& p : prefixes) {
    bool found = false;
    while (!found && std::getline(in, line)) found = line.rfind(p, 0) == 0;
    if (!found) return ::testing::AssertionFailure() << "missing or out of order: " << p << "\n" << text;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace helper_test
