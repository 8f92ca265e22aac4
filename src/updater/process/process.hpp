#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

// Every process the updater starts goes through here: an argument vector,
// never a shell; no descriptor beyond the standard streams leaks into the
// child; the child starts with an empty signal mask and default signal
// dispositions, whatever the parent (a GTK application, a helper) had set.
namespace updater::process {

enum class Stdio { Inherit, Null };

struct Command {
  // An absolute path, or with `search_path` a bare name looked up on PATH.
  std::string program;
  std::vector<std::string> args;  // without argv[0]
  bool search_path = false;
  Stdio stdin_mode = Stdio::Inherit;
  Stdio stdout_mode = Stdio::Inherit;
  Stdio stderr_mode = Stdio::Inherit;

  static Command of(std::string program, std::vector<std::string> args = {}) {
    Command c;
    c.program = std::move(program);
    c.args = std::move(args);
    return c;
  }
};

struct ExitStatus {
  std::optional<int> code;  // absent when a signal ended the process
  int signal = 0;

  bool success() const { return code && *code == 0; }
  // "Some(3)" for an exit code, "None" for a signal, as log lines show it.
  std::string describe() const;
};

// A started child. Dropping it neither waits for nor signals the process.
class Child {
 public:
  Child(pid_t pid, int stdout_fd) : pid_(pid), stdout_fd_(stdout_fd) {}
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // The exit status once the child has ended (reaping it), nothing while it
  // runs, or the error of the query itself.
  core::Result<std::optional<ExitStatus>> try_wait();
  core::Result<ExitStatus> wait();
  // SIGKILL; refused once the child has been reaped, since its id may
  // already belong to another process.
  core::Status kill();
  // Reads standard output to its end (only when it was captured).
  std::string read_all_stdout();

 private:
  pid_t pid_;
  int stdout_fd_;
  std::optional<ExitStatus> reaped_;
};

// Starts `command`; with `capture_stdout` the child's standard output is a
// pipe read by Child::read_all_stdout. An exec failure (missing file, no
// permission) is returned as the error.
core::Result<std::unique_ptr<Child>> spawn(const Command& command, bool capture_stdout = false);

struct Finished {
  ExitStatus status;
  std::string output;  // standard output, when captured
};

// The seam through which the updater starts processes, so that tests stand
// in for platform tools and never signal processes they did not start.
class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;

  // A process that runs on its own; the caller may poll or kill it.
  class Running {
   public:
    virtual ~Running() = default;
    virtual pid_t pid() const = 0;
    virtual core::Result<std::optional<ExitStatus>> try_wait() = 0;
    virtual core::Status kill() = 0;
  };

  virtual core::Result<std::unique_ptr<Running>> start(const Command& command) = 0;
  // Starts the program and waits for it; with `capture_stdout` its output
  // is returned.
  virtual core::Result<Finished> run(const Command& command, bool capture_stdout = false) = 0;
  // Whether a tool the updater would run exists at all.
  virtual bool program_exists(const std::filesystem::path& program);
};

// The runner that really starts processes.
class SystemRunner final : public ProcessRunner {
 public:
  core::Result<std::unique_ptr<Running>> start(const Command& command) override;
  core::Result<Finished> run(const Command& command, bool capture_stdout = false) override;
};

SystemRunner& system_runner();

}  // namespace updater::process
