#include "updater/process/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace updater::process {

namespace {

ExitStatus status_from_wait(int raw) {
  ExitStatus s;
  if (WIFEXITED(raw)) {
    s.code = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    s.signal = WTERMSIG(raw);
  }
  return s;
}

// posix_spawn's attribute and file-action objects, released on every path.
struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  bool attr_ok = false;
  bool actions_ok = false;

  ~SpawnSetup() {
    if (attr_ok) posix_spawnattr_destroy(&attr);
    if (actions_ok) posix_spawn_file_actions_destroy(&actions);
  }
};

int add_null(posix_spawn_file_actions_t* actions, int fd, int flags) {
  return posix_spawn_file_actions_addopen(actions, fd, "/dev/null", flags, 0);
}

}  // namespace

std::string ExitStatus::describe() const {
  return code ? "Some(" + std::to_string(*code) + ")" : "None";
}

Child::~Child() {
  if (stdout_fd_ >= 0) close(stdout_fd_);
}

core::Result<std::optional<ExitStatus>> Child::try_wait() {
  if (reaped_) return std::optional<ExitStatus>(*reaped_);
  int raw = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &raw, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return core::AppError::io_errno(errno);
  if (r == 0) return std::optional<ExitStatus>();
  reaped_ = status_from_wait(raw);
  return std::optional<ExitStatus>(*reaped_);
}

core::Result<ExitStatus> Child::wait() {
  if (reaped_) return *reaped_;
  int raw = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &raw, 0);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return core::AppError::io_errno(errno);
  reaped_ = status_from_wait(raw);
  return *reaped_;
}

core::Status Child::kill() {
  if (reaped_) return core::AppError::io_errno(ESRCH);
  if (::kill(pid_, SIGKILL) != 0) return core::AppError::io_errno(errno);
  return {};
}

std::string Child::read_all_stdout() {
  std::string out;
  if (stdout_fd_ < 0) return out;
  char buf[4096];
  for (;;) {
    ssize_t n = read(stdout_fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  close(stdout_fd_);
  stdout_fd_ = -1;
  return out;
}

core::Result<std::unique_ptr<Child>> spawn(const Command& command, bool capture_stdout) {
  if (command.program.empty()) return core::AppError::io_errno(ENOENT);
  // Only the search-path form may name a program relatively; anything else
  // would depend on the working directory.
  if (!command.search_path && command.program.front() != '/') return core::AppError::io_errno(EINVAL);

  SpawnSetup setup;
  if (int e = posix_spawnattr_init(&setup.attr)) return core::AppError::io_errno(e);
  setup.attr_ok = true;
  if (int e = posix_spawn_file_actions_init(&setup.actions)) return core::AppError::io_errno(e);
  setup.actions_ok = true;

  sigset_t empty, all;
  sigemptyset(&empty);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&setup.attr, &empty);
  posix_spawnattr_setsigdefault(&setup.attr, &all);
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  int pipe_fds[2] = {-1, -1};
  auto close_pipe = [&] {
    for (int& fd : pipe_fds) {
      if (fd >= 0) close(fd);
      fd = -1;
    }
  };
  int e = 0;
  if (command.stdin_mode == Stdio::Null) e = e ? e : add_null(&setup.actions, 0, O_RDONLY);
  if (capture_stdout) {
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return core::AppError::io_errno(errno);
    e = e ? e : posix_spawn_file_actions_adddup2(&setup.actions, pipe_fds[1], 1);
  } else if (command.stdout_mode == Stdio::Null) {
    e = e ? e : add_null(&setup.actions, 1, O_WRONLY);
  }
  if (command.stderr_mode == Stdio::Null) e = e ? e : add_null(&setup.actions, 2, O_WRONLY);
  // Whatever the parent holds open (the state lock, a session bus, a log)
  // must not outlive its purpose in a child that may run for minutes.
  e = e ? e : posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  if (e) {
    close_pipe();
    return core::AppError::io_errno(e);
  }

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const auto& a : command.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  // glibc reports a failed exec through the return value, so a missing or
  // non-executable program is an error here, not an exit status of 127.
  e = command.search_path
          ? posix_spawnp(&pid, command.program.c_str(), &setup.actions, &setup.attr, argv.data(), environ)
          : posix_spawn(&pid, command.program.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
  if (e) {
    close_pipe();
    return core::AppError::io_errno(e);
  }
  int out_fd = -1;
  if (capture_stdout) {
    close(pipe_fds[1]);
    out_fd = pipe_fds[0];
  }
  return std::make_unique<Child>(pid, out_fd);
}

bool ProcessRunner::program_exists(const std::filesystem::path& program) {
  std::error_code ec;
  return std::filesystem::exists(program, ec);
}

namespace {

class SystemRunning final : public ProcessRunner::Running {
 public:
  explicit SystemRunning(std::unique_ptr<Child> child) : child_(std::move(child)) {}
  pid_t pid() const override { return child_->pid(); }
  core::Result<std::optional<ExitStatus>> try_wait() override { return child_->try_wait(); }
  core::Status kill() override { return child_->kill(); }

 private:
  std::unique_ptr<Child> child_;
};

}  // namespace

core::Result<std::unique_ptr<ProcessRunner::Running>> SystemRunner::start(const Command& command) {
  QP_TRY_ASSIGN(auto child, spawn(command));
  return std::unique_ptr<Running>(std::make_unique<SystemRunning>(std::move(child)));
}

core::Result<Finished> SystemRunner::run(const Command& command, bool capture_stdout) {
  QP_TRY_ASSIGN(auto child, spawn(command, capture_stdout));
  Finished f;
  if (capture_stdout) f.output = child->read_all_stdout();
  QP_TRY_ASSIGN(f.status, child->wait());
  return f;
}

SystemRunner& system_runner() {
  static SystemRunner runner;
  return runner;
}

}  // namespace updater::process
