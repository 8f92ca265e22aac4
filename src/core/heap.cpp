#include "core/heap.hpp"

#include <algorithm>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace core {

void tune_heap() {
#if defined(__GLIBC__)
  // Left to itself the threshold rises to the largest block freed so far,
  // after which megabyte replies and page files come from the arenas.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
}

QuietRelease::QuietRelease(std::chrono::milliseconds quiet, std::chrono::milliseconds longest,
                           std::function<void()> release)
    : quiet_(quiet), longest_(longest), release_(std::move(release)), thread_([this] { run(); }) {}

QuietRelease::~QuietRelease() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void QuietRelease::poke() {
  {
    std::lock_guard lock(mu_);
    const auto now = std::chrono::steady_clock::now();
    if (!pending_) latest_ = now + longest_;
    pending_ = true;
    due_ = std::min(now + quiet_, latest_);
  }
  cv_.notify_all();
}

void QuietRelease::run() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [this] { return pending_ || stopping_; });
    if (stopping_) return;
    // Each poke moves the time on, up to the latest; wait until it passes.
    while (!stopping_ && std::chrono::steady_clock::now() < due_) cv_.wait_until(lock, due_);
    if (stopping_) return;
    pending_ = false;
    lock.unlock();
    release_();
    lock.lock();
  }
}

void release_heap_soon() {
#if defined(__GLIBC__)
  // Never destroyed: a release may be due while the process exits.
  static auto* const releaser =
      new QuietRelease(std::chrono::seconds(1), std::chrono::seconds(2), [] { malloc_trim(0); });
  releaser->poke();
#endif
}

}  // namespace core
