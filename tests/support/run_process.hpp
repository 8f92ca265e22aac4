/*
 * Starts a program with fork and execv, collects its output and error text through two pipes, and
 * returns both with the exit status.
 */
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace test_support {

struct ProcessResult {
  int status = -1;  // exit status, or -1 when killed by a signal
  std::string out;
  std::string err;
};

// Runs `argv` with stdin from /dev/null and captures both output streams.
// `close_stdout` starts it with standard output closed.
inline ProcessResult run_process(const std::vector<std::string>& argv, bool close_stdout = false,
                                 const std::vector<std::string>& extra_env = {}) {
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    if (close_stdout) close(1); else dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]); close(out_pipe[1]); close(err_pipe[0]); close(err_pipe[1]);
    // putenv keeps the pointer instead of copying; the strings stay alive until execv.
    for (const auto& kv : extra_env) putenv(const_cast<char*>(kv.c_str()));
    std::vector<char*> cargv;
    for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    // There is no search of PATH, so the first argument must be a path.
    execv(cargv[0], cargv.data());
    // Reached only if execv fails; _exit skips the exit handlers inherited from the test process.
    _exit(127);
  }
  // The parent's write ends must be closed, or read would never report the end of the stream.
  close(out_pipe[1]);
  close(err_pipe[1]);
  ProcessResult r;
  auto drain = [](int fd, std::string& into) {
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) into.append(buf, static_cast<size_t>(n));
    close(fd);
  };
  drain(out_pipe[0], r.out);
  drain(err_pipe[0], r.err);
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace test_support
