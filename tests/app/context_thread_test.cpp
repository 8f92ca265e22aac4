// The thread that makes the compiled-in context during start-up.
#include "app/context_thread.hpp"

#include <pthread.h>

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

TEST(ContextThread, RunsOnALargeStackAndIsWaitedFor) {
  std::size_t stack = 0;
  std::string name;
  bool done = false;
  app::run_on_context_thread([&] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    // Linux allows a thread name 16 bytes with its terminator; "qp-make-context" has 15 characters
    // and just fits.
    char buffer[16] = {0};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    name = buffer;
    done = true;
  });
  // The locals are read without a lock, which is sound because the call returns after the closure
  // has finished.
  EXPECT_TRUE(done);
  // 8 << 20 is 8,388,608 bytes, or 8 MiB.
  EXPECT_GE(stack, std::size_t{8} << 20);
  EXPECT_EQ(name, "qp-make-context");
}

TEST(ContextThreadDeathTest, AContextThatCannotBeMadeEndsTheStartWith101) {
  // This style runs the test binary afresh for the child process instead of continuing from a
  // fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(app::run_on_context_thread([] { throw std::runtime_error("window table unreadable"); }),
              ::testing::ExitedWithCode(101),
              "the compiled-in application context failed while it was created: window table unreadable");
}
