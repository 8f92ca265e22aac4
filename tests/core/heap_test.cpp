#include "core/heap.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Waits for `cond`, up to a generous bound for a loaded machine.
template <class F>
bool eventually(F cond) {
  for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
    if (cond()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return cond();
}

TEST(QuietRelease, ABurstOfWorkIsFollowedByOneReleaseOnceQuiet) {
  using clock = std::chrono::steady_clock;
  std::atomic<int> releases{0};
  std::atomic<clock::rep> released_at{0};
  core::QuietRelease r(50ms, 1h, [&] {
    released_at = clock::now().time_since_epoch().count();
    releases++;
  });
  clock::time_point last_poke;
  for (int i = 0; i < 20; i++) {
    std::this_thread::sleep_for(5ms);
    r.poke();
    last_poke = clock::now();
  }
  ASSERT_TRUE(eventually([&] { return releases.load() == 1; }));
  EXPECT_GE(clock::time_point(clock::duration(released_at.load())) - last_poke, 45ms)
      << "released while the work went on";

  // Quiet since: nothing more; the next burst gets its own release.
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(releases.load(), 1);
  r.poke();
  EXPECT_TRUE(eventually([&] { return releases.load() == 2; }));
}

TEST(QuietRelease, WorkThatNeverPausesStillGetsReleases) {
  std::atomic<int> releases{0};
  core::QuietRelease r(300ms, 100ms, [&] { releases++; });
  // Pokes far closer together than the quiet time, for ten times the longest wait.
  for (auto end = std::chrono::steady_clock::now() + 1s; std::chrono::steady_clock::now() < end;) {
    r.poke();
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_GE(releases.load(), 2) << "what the work left was kept while it went on";
}

TEST(QuietRelease, EndsWithoutReleasingWhatIsStillDue) {
  std::atomic<int> releases{0};
  {
    core::QuietRelease r(1h, 1h, [&] { releases++; });
    r.poke();
  }
  EXPECT_EQ(releases.load(), 0);
}

}  // namespace
