#include "updater/helper/wait.hpp"

#include <limits>
#include <thread>
#include <vector>

#include "core/text.hpp"

namespace updater::helper {

namespace fs = std::filesystem;

namespace {

// Linux keeps 15 bytes of a program's name in the process table.
constexpr size_t kCommLength = 15;

bool extension_is_app(const fs::path& p) {
  auto ext = p.extension().native();
  return core::ascii_lower(ext) == ".app";
}

}  // namespace

std::optional<std::string> expected_process_name(const fs::path& executable) {
  fs::path candidate = executable;
  if (extension_is_app(executable)) {
    fs::path macos = executable / "Contents" / "MacOS";
    std::vector<fs::path> files;
    std::error_code ec;
    bool listed = false;
    fs::directory_iterator it(macos, ec);
    if (!ec) {
      listed = true;
      for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) {
          listed = false;
          break;
        }
        auto st = it->symlink_status(ec);
        if (!ec && fs::is_regular_file(st) && core::is_valid_utf8(it->path().filename().native())) {
          files.push_back(it->path());
        }
      }
    }
    if (listed && files.size() == 1) {
      candidate = files.front();
    } else {
      if (executable.stem().empty()) return std::nullopt;
      candidate = macos / executable.stem();
    }
  }
  std::string name = candidate.filename().native();
  if (name.empty() || !core::is_valid_utf8(name)) return std::nullopt;
  return name;
}

bool process_name_matches(const std::string& observed, const std::string& expected) {
  if (observed == expected) return true;
  std::string suffix = "/" + expected;
  if (observed.size() >= suffix.size() && observed.compare(observed.size() - suffix.size(), suffix.size(), suffix) == 0) {
    return true;
  }
  return expected.size() > kCommLength && observed == expected.substr(0, kCommLength);
}

ProcessWatch::ProcessWatch(HelperSystem& system, std::uint32_t pid, std::optional<fs::path> executable)
    : system_(system), pid_(pid), executable_(std::move(executable)) {}

bool ProcessWatch::signallable() const {
  return pid_ >= 1 && pid_ <= static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()) &&
         pid_ != system_.own_pid;
}

ProcessWatch::Verdict ProcessWatch::check() {
  if (!signallable()) return Verdict::Exited;
  process::Command probe = process::Command::of("/bin/kill", {"-0", std::to_string(pid_)});
  probe.stderr_mode = process::Stdio::Null;
  auto alive = system_.runner->run(probe);
  if (!alive.ok()) return Verdict::Undecided;
  if (!alive->status.success()) return Verdict::Exited;

  if (system_.process_facts) {
    if (auto facts = system_.process_facts(pid_)) {
      // A zombie answers "kill -0" but will never run again: nobody reaps
      // orphans on some systems, and the application may be one.
      if (facts->zombie) return Verdict::Exited;
      if (!first_start_) {
        first_start_ = facts->start_ticks;
      } else if (*first_start_ != facts->start_ticks) {
        return Verdict::Exited;
      }
    }
  }
  if (!executable_) return Verdict::Running;
  return same_program_by_name() ? Verdict::Running : Verdict::Exited;
}

bool ProcessWatch::same_program_by_name() {
  auto expected = expected_process_name(*executable_);
  if (!expected) return true;
  process::Command ps = process::Command::of("/bin/ps", {"-p", std::to_string(pid_), "-o", "comm="});
  ps.stderr_mode = process::Stdio::Null;
  auto listed = system_.runner->run(ps, true);
  // A table that cannot be read says nothing about the process.
  if (!listed.ok() || !listed->status.success() || !core::is_valid_utf8(listed->output)) return true;
  std::string_view rest = listed->output;
  while (!rest.empty()) {
    size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    std::string_view name = core::trim_unicode(line);
    if (!name.empty()) return process_name_matches(std::string(name), *expected);
  }
  return true;
}

UpdateHelperExitCode wait_for_process_exit_with_timeout(HelperSystem& system, std::uint32_t pid,
                                                        std::chrono::milliseconds timeout,
                                                        const std::optional<fs::path>& executable,
                                                        HelperLog& log) {
  ProcessWatch watch(system, pid, executable);
  return wait_for_process_exit(watch, pid, timeout, system.timings.poll, log);
}

UpdateHelperExitCode wait_for_process_exit(ProcessWatch& watch, std::uint32_t pid, std::chrono::milliseconds timeout,
                                           std::chrono::milliseconds poll, HelperLog& log) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (std::chrono::steady_clock::now() >= deadline) {
      QP_HELPER_LOG(log, "timed out waiting for process " + std::to_string(pid) + " to exit");
      return UpdateHelperExitCode::WaitTimedOut;
    }
    if (watch.check() == ProcessWatch::Verdict::Exited) {
      QP_HELPER_LOG(log, "application process has exited");
      return UpdateHelperExitCode::Success;
    }
    std::this_thread::sleep_for(poll);
  }
}

}  // namespace updater::helper
