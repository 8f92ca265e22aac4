/*
 * Runs the wait for an application process to exit against scripted answers for /bin/kill and
 * /bin/ps, so no live process is probed or signalled. Each wait test fills a RecordingRunner,
 * wraps it with fast_system and goes through wait_with, which hands back the exit code, the log
 * text and the programs run. The runner must be scripted before the wait starts, because an
 * unscripted program answers as one that cannot be started. The last test needs no runner: it
 * derives the expected process name from bundles laid out on disk.
 */
#include <gtest/gtest.h>

#include "../support/files.hpp"
#include "../support/temp_dir.hpp"
#include "helper_support.hpp"
#include "updater/helper/wait.hpp"

using namespace updater::helper;
using namespace helper_test;
using namespace std::chrono_literals;

namespace {

struct Waited {
  UpdateHelperExitCode code;
  std::string log;
  std::vector<std::string> programs;
};

// The log is read back before returning because it lives in a directory local to this call. The
// default of 20 ms leaves room for several polls at the 1 ms interval of fast_system, so rows
// whose facts change between polls get to see the change.
Waited wait_with(RecordingRunner& runner, HelperSystem system, std::uint32_t pid,
                 std::optional<std::filesystem::path> exe, std::chrono::milliseconds timeout = 20ms) {
  test_support::TempDir dir;
  auto log_path = dir.path() / "helper.log";
  auto log = HelperLog::open(log_path);
  Waited w;
  w.code = wait_for_process_exit_with_timeout(system, pid, timeout, exe, *log);
  w.log = test_support::read_file(log_path);
  w.programs = runner.programs();
  return w;
}

}  // namespace

TEST(HelperWait, DecidesFromKillPsAndTheKernelRecord) {
  const std::filesystem::path exe = "/opt/quirepad/tamsel-quirepad";
  // The last component is 21 bytes long and its first 15 are exactly "tamsel-quirepad". The
  // truncation rows depend on that: 15 matching bytes count as the same program, while the 14 of
  // "tamsel-quirepa" do not.
  const std::filesystem::path long_exe = "/opt/quirepad/tamsel-quirepad-notes";
  // Both texts are compared with the whole log, so an additional line written during the wait
  // fails the test as well.
  const std::string gone = "application process has exited\n";
  const std::string timed_out = "timed out waiting for process 4321 to exit\n";
  struct Row {
    const char* name;
    std::optional<Finished> kill;  // absent: /bin/kill cannot be started
    std::optional<Finished> ps;    // absent: /bin/ps cannot be started
    std::optional<std::filesystem::path> exe;
    std::vector<ProcessFacts> facts;  // per poll, the last repeating; empty: none known
    bool exits;
  } rows[] = {
      {"kill -0 fails", exited(1), {}, exe, {}, true},
      {"no executable, still there", exited(0), {}, std::nullopt, {}, false},
      {"zombie", exited(0), {}, std::nullopt, {{true, 7}}, true},
      {"id reused by a later process", exited(0), {}, std::nullopt, {{false, 7}, {false, 9}}, true},
      {"same name", exited(0), exited(0, "tamsel-quirepad\n"), exe, {}, false},
      {"full path ending in the name", exited(0), exited(0, "/opt/quirepad/tamsel-quirepad\r\n"), exe, {}, false},
      {"another program", exited(0), exited(0, "bash\n"), exe, {}, true},
      {"name truncated to 15 bytes", exited(0), exited(0, "tamsel-quirepad\n"), long_exe, {}, false},
      {"a shorter prefix is another program", exited(0), exited(0, "tamsel-quirepa\n"), long_exe, {}, true},
      {"blank ps output decides nothing", exited(0), exited(0, " \n\n"), exe, {}, false},
      {"failing ps decides nothing", exited(0), exited(1), exe, {}, false},
      {"ps not startable decides nothing", exited(0), std::nullopt, exe, {}, false},
      {"kill not startable decides nothing", std::nullopt, {}, std::nullopt, {}, false},
  };
  for (const auto& row : rows) {
    RecordingRunner runner;
    // An absent answer leaves the program unscripted, and the runner then returns errno 2. The
    // wait must treat that as undecided and run into its timeout, not take it for an exit.
    if (row.kill) runner.always("/bin/kill", *row.kill);
    if (row.ps) runner.always("/bin/ps", *row.ps);
    HelperSystem system = fast_system(runner);
    // The system is passed by value into wait_with, so the list sits behind a shared pointer:
    // copies of the lambda then keep consuming one sequence.
    auto facts = std::make_shared<std::vector<ProcessFacts>>(row.facts);
    if (!row.facts.empty()) {
      system.process_facts = [facts](std::uint32_t) -> std::optional<ProcessFacts> {
        auto f = facts->front();
        // The last entry stays in place. With {false, 7}, {false, 9} the polls see 7, then 9 from
        // there on, and that change under the same id counts as an exit.
        if (facts->size() > 1) facts->erase(facts->begin());
        return f;
      };
    }
    auto w = wait_with(runner, system, 4321, row.exe);
    EXPECT_EQ(w.code, row.exits ? UpdateHelperExitCode::Success : UpdateHelperExitCode::WaitTimedOut) << row.name;
    EXPECT_EQ(w.log, row.exits ? gone : timed_out) << row.name;
    ASSERT_FALSE(runner.calls.empty()) << row.name;
    EXPECT_EQ(runner.calls[0].args, (std::vector<std::string>{"-0", "4321"})) << row.name;
    for (const auto& c : runner.calls) {
      if (c.program == "/bin/ps") {
        // The trailing "=" in "comm=" gives the column an empty heading, so ps prints only the
        // name and no header line that could be mistaken for one.
        EXPECT_EQ(c.args, (std::vector<std::string>{"-p", "4321", "-o", "comm="})) << row.name;
      }
    }
  }
}

TEST(HelperWait, IdsThatMustNeverBeSignalledCountAsExited) {
  // To kill, 0 means the caller's own process group. As signed 32-bit values 4294967295 is -1,
  // meaning every process that may be signalled, and 2147483648 is negative, meaning a group.
  // 999999 equals the own_pid set by fast_system.
  for (std::uint32_t pid : {0u, 4294967295u, 2147483648u, 999999u /* our own */}) {
    RecordingRunner runner;
    // A probe would find the process alive and end in a timeout, so Success can only come from
    // rejecting the id up front.
    runner.always("/bin/kill", exited(0));
    auto w = wait_with(runner, fast_system(runner), pid, std::nullopt);
    EXPECT_EQ(w.code, UpdateHelperExitCode::Success) << pid;
    EXPECT_TRUE(runner.calls.empty()) << pid;
  }
}

TEST(HelperWait, ZeroTimeoutEndsBeforeAnyProbe) {
  RecordingRunner runner;
  runner.always("/bin/kill", exited(0));
  auto w = wait_with(runner, fast_system(runner), 4321, std::nullopt, 0ms);
  EXPECT_EQ(w.code, UpdateHelperExitCode::WaitTimedOut);
  EXPECT_TRUE(runner.calls.empty());
}

TEST(HelperWait, ExpectedNameOfABundleIsItsOnlyExecutable) {
  test_support::TempDir dir;
  auto single = dir.path() / "One.app";
  test_support::write_file(single / "Contents/MacOS/real-binary", "x");
  // The upper-case extension checks that bundles are recognised regardless of case. With two
  // executables the choice is ambiguous, so the name falls back to the bundle's stem, "Two".
  auto several = dir.path() / "Two.APP";
  test_support::write_file(several / "Contents/MacOS/a", "x");
  test_support::write_file(several / "Contents/MacOS/b", "x");
  auto linked = dir.path() / "Link.app";
  std::filesystem::create_directories(linked / "Contents/MacOS");
  std::filesystem::create_symlink("/bin/sh", linked / "Contents/MacOS/sh");
  struct Row {
    std::filesystem::path path;
    std::optional<std::string> name;
  } rows[] = {
      {single, "real-binary"},
      {several, "Two"},
      {linked, "Link"},                      // a link is not the bundle's executable
      {dir.path() / "Missing.app", "Missing"},
      {"/opt/app/tamsel-quirepad", "tamsel-quirepad"},
      {"/", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(expected_process_name(row.path), row.name) << row.path;
}
