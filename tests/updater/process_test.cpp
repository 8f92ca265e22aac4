#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "../support/files.hpp"
#include "../support/temp_dir.hpp"
#include "updater/process/process.hpp"

using namespace updater::process;

namespace {

Command sh(const std::string& script) { return Command::of("/bin/sh", {"-c", script}); }

std::string status_line(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + ":", 0) == 0) {
      std::string v = line.substr(key.size() + 1);
      return v.substr(v.find_first_not_of(" \t"));
    }
  }
  return "";
}

}  // namespace

TEST(Process, ExitStatusesAsLogsShowThem) {
  struct Row {
    std::string script;
    std::string described;
    bool success;
  } rows[] = {
      {"exit 0", "Some(0)", true},
      {"exit 3", "Some(3)", false},
      {"kill -9 $$", "None", false},
  };
  for (const auto& row : rows) {
    auto r = system_runner().run(sh(row.script));
    ASSERT_TRUE(r.ok()) << row.script;
    EXPECT_EQ(r->status.describe(), row.described) << row.script;
    EXPECT_EQ(r->status.success(), row.success) << row.script;
  }
}

TEST(Process, StartFailuresAreErrorsNotExitStatuses) {
  test_support::TempDir dir;
  auto plain = dir.path() / "not-executable";
  test_support::write_file(plain, "#!/bin/sh\nexit 0\n");
  struct Row {
    Command command;
    const char* why;
  } rows[] = {
      {Command::of((dir.path() / "missing").string()), "missing program"},
      {Command::of(plain.string()), "no execute permission"},
      {Command::of("sh", {"-c", "exit 0"}), "relative name without the search path"},
      {Command::of(""), "empty program"},
  };
  for (const auto& row : rows) {
    EXPECT_FALSE(system_runner().run(row.command).ok()) << row.why;
    EXPECT_FALSE(spawn(row.command).ok()) << row.why;
  }
  Command searched = Command::of("sh", {"-c", "exit 4"});
  searched.search_path = true;
  auto r = system_runner().run(searched);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->status.describe(), "Some(4)");
}

TEST(Process, ChildSeesOnlyTheStandardStreams) {
  // A descriptor the parent opened without close-on-exec, at a low and at a
  // high number, must not reach the child.
  int sentinel = open("/dev/null", O_RDONLY);
  ASSERT_GE(sentinel, 3);
  ASSERT_EQ(dup2(sentinel, 200), 200);
  std::string probe = "for n in " + std::to_string(sentinel) +
                      " 200; do [ -e /proc/$$/fd/$n ] && echo open $n; done; echo checked";
  auto r = system_runner().run(sh(probe), true);
  close(sentinel);
  close(200);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->output, "checked\n");
}

TEST(Process, NullStreamsPointAtTheNullDevice) {
  Command c = sh("readlink /proc/$$/fd/0 /proc/$$/fd/2");
  c.stdin_mode = Stdio::Null;
  c.stderr_mode = Stdio::Null;
  auto r = system_runner().run(c, true);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->output, "/dev/null\n/dev/null\n");
}

TEST(Process, SignalMaskAndDispositionsAreReset) {
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &block, &old), 0);
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGTERM, &ignore, &previous);

  auto child = spawn(Command::of("/bin/sleep", {"30"}));

  sigaction(SIGTERM, &previous, nullptr);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ASSERT_TRUE(child.ok());
  // Give exec a moment: /proc shows the new image's state once it runs.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(status_line((*child)->pid(), "SigBlk"), "0000000000000000");
  // The C library keeps its own two real-time signals ignored; every
  // standard signal must be back at its default.
  unsigned long long ignored = std::stoull(status_line((*child)->pid(), "SigIgn"), nullptr, 16);
  EXPECT_EQ(ignored & 0x7fffffffULL, 0u);
  ASSERT_TRUE((*child)->kill().ok());
  auto status = (*child)->wait();
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->signal, SIGKILL);
}

TEST(Process, NonWaitingQueryAndKill) {
  auto child = spawn(Command::of("/bin/sleep", {"30"}));
  ASSERT_TRUE(child.ok());
  auto running = (*child)->try_wait();
  ASSERT_TRUE(running.ok());
  EXPECT_FALSE(running->has_value());

  ASSERT_TRUE((*child)->kill().ok());
  std::optional<ExitStatus> ended;
  for (int i = 0; i < 200 && !ended; ++i) {
    auto q = (*child)->try_wait();
    ASSERT_TRUE(q.ok());
    ended = *q;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->describe(), "None");
  // Once reaped, the id may be reused by another process: no more signals.
  EXPECT_FALSE((*child)->kill().ok());
  auto again = (*child)->try_wait();
  ASSERT_TRUE(again.ok());
  EXPECT_EQ((*again)->signal, SIGKILL);
}
