#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "updater/process/process.hpp"

namespace updater::helper {

// How long the helper waits at each step. The command line runs with these
// defaults; tests shorten them.
struct HelperTimings {
  std::chrono::milliseconds poll{500};                  // process and installer polls
  std::chrono::milliseconds grace{5'000};               // before the application is killed
  std::chrono::milliseconds after_kill{120'000};        // after the forced termination
  std::chrono::milliseconds watchdog{1'800'000};        // the watchdog's wait for the apply helper
  std::chrono::milliseconds installer_limit{900'000};   // one msiexec run
  std::chrono::milliseconds target_reappear{30'000};    // the target after the installer
};

// What the kernel says about one process id, where it says anything.
struct ProcessFacts {
  bool zombie = false;
  std::uint64_t start_ticks = 0;  // start time since boot, in clock ticks
};

// Everything the helper takes from the machine besides plain files, so
// that tests can stand in for tools, shorten time and fake free space.
struct HelperSystem {
  process::ProcessRunner* runner = &process::system_runner();
  HelperTimings timings;
  // Bytes available to unprivileged users on the volume of `path`, or
  // nothing when the volume cannot be queried.
  std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> available_bytes;
  // Nothing when the id is unknown or the system keeps no such record.
  std::function<std::optional<ProcessFacts>(std::uint32_t pid)> process_facts;
  // The system temporary directory (rollback storage of last resort, the
  // disk image mount point).
  std::filesystem::path temp_dir;
  std::uint32_t own_pid = 0;
};

// The real machine: statvfs, /proc, the process's own id and temp directory.
HelperSystem default_helper_system();

}  // namespace updater::helper
