#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "updater/helper/command.hpp"
#include "updater/helper/log.hpp"
#include "updater/helper/system.hpp"

namespace updater::helper {

// One process the helper waits for. It remembers the process as first
// seen, so that an id the system has handed to another program since then
// counts as the awaited process having exited.
class ProcessWatch {
 public:
  enum class Verdict { Exited, Running, Undecided };

  ProcessWatch(HelperSystem& system, std::uint32_t pid, std::optional<std::filesystem::path> executable);

  // One poll: "/bin/kill -0", the kernel's record of the id, and with an
  // executable the name "/bin/ps" reports. Undecided when "/bin/kill"
  // cannot be started at all.
  Verdict check();

  // Only ids 1..2^31-1 other than our own may ever be probed or signalled;
  // "kill -9" with anything else would reach process groups or everyone.
  bool signallable() const;

 private:
  bool same_program_by_name();

  HelperSystem& system_;
  std::uint32_t pid_;
  std::optional<std::filesystem::path> executable_;
  std::optional<std::uint64_t> first_start_;
};

// The name the awaited program shows in the process table: the file name of
// `executable`, or for an ".app" bundle the executable inside it. Nothing
// when it cannot be told.
std::optional<std::string> expected_process_name(const std::filesystem::path& executable);

// Whether a name printed by "ps -o comm=" stands for `expected`: equal, a
// path ending in "/" + expected, or the kernel's 15-byte truncation of it.
bool process_name_matches(const std::string& observed, const std::string& expected);

// Polls until the process is gone or `timeout` has passed (WaitTimedOut).
UpdateHelperExitCode wait_for_process_exit(ProcessWatch& watch, std::uint32_t pid, std::chrono::milliseconds timeout,
                                           std::chrono::milliseconds poll, HelperLog& log);

UpdateHelperExitCode wait_for_process_exit_with_timeout(HelperSystem& system, std::uint32_t pid,
                                                        std::chrono::milliseconds timeout,
                                                        const std::optional<std::filesystem::path>& executable,
                                                        HelperLog& log);

}  // namespace updater::helper
