#include "updater/terminate.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <system_error>
#include <thread>

namespace updater {

void schedule_force_terminate_self() {
  try {
    std::thread([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      std::fflush(stdout);
      std::fflush(stderr);
      _exit(0);
    }).detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "failed to schedule the end of the application after the install: %s\n", e.what());
  }
}

}  // namespace updater
