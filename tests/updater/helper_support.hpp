#pragma once

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "updater/helper/system.hpp"
#include "updater/process/process.hpp"

namespace helper_test {

using updater::process::Command;
using updater::process::ExitStatus;
using updater::process::Finished;

inline Finished exited(int code, std::string output = {}) {
  Finished f;
  f.status.code = code;
  f.output = std::move(output);
  return f;
}

inline Finished signalled(int signal) {
  Finished f;
  f.status.signal = signal;
  return f;
}

// Stands in for every process the helper would start: records each command
// and answers from a script per program. A program without a script
// "cannot be started". Nothing real is ever run or signalled.
class RecordingRunner : public updater::process::ProcessRunner {
 public:
  using Answer = std::function<core::Result<Finished>(const Command&)>;

  // A started process (msiexec, a relaunch): its polls answer from `polls`
  // in turn, the last one repeating; an empty list means it never ends.
  struct Script {
    std::vector<std::optional<ExitStatus>> polls;
    bool fail_start = false;
    std::function<void()> on_start;  // what the program does to files
  };

  std::vector<Command> calls;
  std::map<std::string, Answer> answers;
  std::map<std::string, Script> started;
  std::vector<std::string> existing_programs;
  int kills = 0;

  void answer(const std::string& program, Answer a) { answers[program] = std::move(a); }
  void always(const std::string& program, Finished f) {
    answers[program] = [f](const Command&) -> core::Result<Finished> { return f; };
  }

  core::Result<Finished> run(const Command& command, bool) override {
    calls.push_back(command);
    auto it = answers.find(command.program);
    if (it == answers.end()) return core::AppError::io_errno(2);
    return it->second(command);
  }

  class Running final : public updater::process::ProcessRunner::Running {
   public:
    Running(RecordingRunner& owner, Script script) : owner_(owner), script_(std::move(script)) {}
    pid_t pid() const override { return 4242; }
    core::Result<std::optional<ExitStatus>> try_wait() override {
      if (script_.polls.empty()) return std::optional<ExitStatus>();
      auto next = script_.polls.front();
      if (script_.polls.size() > 1) script_.polls.erase(script_.polls.begin());
      return next;
    }
    core::Status kill() override {
      ++owner_.kills;
      return {};
    }

   private:
    RecordingRunner& owner_;
    Script script_;
  };

  core::Result<std::unique_ptr<updater::process::ProcessRunner::Running>> start(const Command& command) override {
    calls.push_back(command);
    auto it = started.find(command.program);
    if (it == started.end() || it->second.fail_start) return core::AppError::io_errno(2);
    if (it->second.on_start) it->second.on_start();
    return std::unique_ptr<updater::process::ProcessRunner::Running>(std::make_unique<Running>(*this, it->second));
  }

  bool program_exists(const std::filesystem::path& program) override {
    for (const auto& p : existing_programs) {
      if (p == program) return true;
    }
    return false;
  }

  std::vector<std::string> programs() const {
    std::vector<std::string> out;
    for (const auto& c : calls) out.push_back(c.program);
    return out;
  }
};

// A system on the recording runner with millisecond timings and no probes.
inline updater::helper::HelperSystem fast_system(RecordingRunner& runner) {
  updater::helper::HelperSystem system;
  system.runner = &runner;
  using std::chrono::milliseconds;
  system.timings.poll = milliseconds(1);
  system.timings.grace = milliseconds(30);
  system.timings.after_kill = milliseconds(30);
  system.timings.watchdog = milliseconds(30);
  system.timings.installer_limit = milliseconds(30);
  system.timings.target_reappear = milliseconds(30);
  system.own_pid = 999999;
  return system;
}

// Every entry below `root` with its kind, bytes or link text, and mode, so
// two trees compare equal only when they are the same in all three.
struct TreeEntry {
  std::string kind;     // "f", "d", "l"
  std::string content;  // file bytes or link target
  std::filesystem::perms mode;
  bool operator==(const TreeEntry&) const = default;
};

inline std::map<std::string, TreeEntry> snapshot(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::map<std::string, TreeEntry> out;
  out["."] = {"d", "", fs::status(root).permissions()};
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    auto rel = fs::relative(it->path(), root).string();
    auto st = it->symlink_status();
    if (fs::is_symlink(st)) {
      out[rel] = {"l", fs::read_symlink(it->path()).string(), fs::perms::none};
    } else if (fs::is_directory(st)) {
      out[rel] = {"d", "", st.permissions()};
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      out[rel] = {"f", bytes, st.permissions()};
    }
  }
  return out;
}

}  // namespace helper_test
