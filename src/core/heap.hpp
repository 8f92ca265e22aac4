#pragma once

// Memory that large, short-lived work leaves behind. Reading a store of
// thousands of notes for one command, a list reply or a page file frees
// its blocks when done, but the allocator keeps the pages of each worker
// thread's arena for reuse: the process would grow by that peak on every
// thread that ever did such work, and never come back down.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace core {

// At start-up, before any thread: blocks of 256 KiB and more get pages of
// their own, returned the moment they are freed, whatever sizes came before.
void tune_heap();

// Runs `release` once the process has been quiet for `quiet` after the
// last `poke`: a burst of work is followed by one release, not one each.
// Work that never pauses that long (a window asking something every
// second) still gets a release `longest` after the first poke since the
// last one, or what a burst left would be kept for as long as that runs.
class QuietRelease {
 public:
  QuietRelease(std::chrono::milliseconds quiet, std::chrono::milliseconds longest, std::function<void()> release);
  ~QuietRelease();
  QuietRelease(const QuietRelease&) = delete;
  QuietRelease& operator=(const QuietRelease&) = delete;

  void poke();

 private:
  void run();

  const std::chrono::milliseconds quiet_;
  const std::chrono::milliseconds longest_;
  const std::function<void()> release_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool pending_ = false;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point due_;
  std::chrono::steady_clock::time_point latest_;  // of the pending release
  std::thread thread_;
};

// Large work has just ended: the free pages of every arena go back to the
// system a second after the last such call, and within two seconds of the
// first however often it comes.
void release_heap_soon();

}  // namespace core
