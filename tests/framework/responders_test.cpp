#include "framework/gtk/responders.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "framework/tasks.hpp"

namespace {

// Stands in for the WebKit references a real finisher holds: it records the
// thread that finally lets go of it.
struct Held {
  explicit Held(std::thread::id* where) : released_on(where) {}
  ~Held() { *released_on = std::this_thread::get_id(); }
  std::thread::id* released_on;
};

void run_main_until(const std::atomic<bool>& done) {
  while (!done) g_main_context_iteration(nullptr, TRUE);
}

// A command answered on a worker: the answer runs on the main thread, and so
// does the release of what the finisher holds, even when the worker drops
// the responder only after the answer has been delivered.
TEST(BridgeResponder, WorkerAnswerReleasesFinisherOnMainThread) {
  framework::mark_main_thread();
  const auto main_id = std::this_thread::get_id();
  std::thread::id released_on{}, finished_on{};
  std::atomic<bool> delivered{false};
  std::promise<void> may_drop;

  auto held = std::make_shared<Held>(&released_on);
  auto responder = std::make_shared<framework::BridgeResponder>(
      [held, &finished_on, &delivered](bool ok, const std::string& json) {
        EXPECT_TRUE(ok);
        EXPECT_EQ(json, "42");
        finished_on = std::this_thread::get_id();
        delivered = true;
      });
  held.reset();

  std::thread worker([responder = std::move(responder), drop = may_drop.get_future()]() mutable {
    responder->resolve(42);
    drop.wait();
    responder.reset();
  });
  run_main_until(delivered);
  may_drop.set_value();
  worker.join();
  // The posted task is freed once it has run; give the loop the chance.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }

  EXPECT_EQ(finished_on, main_id);
  EXPECT_EQ(released_on, main_id);
}

// Dropped unanswered on a worker: the page still gets its rejection, on the
// main thread.
TEST(BridgeResponder, DroppedOnWorkerRejectsOnMainThread) {
  framework::mark_main_thread();
  const auto main_id = std::this_thread::get_id();
  std::thread::id finished_on{};
  std::atomic<bool> delivered{false};
  bool answer_ok = true;
  std::string answer;

  auto responder = std::make_shared<framework::BridgeResponder>([&](bool ok, const std::string& json) {
    answer_ok = ok;
    answer = json;
    finished_on = std::this_thread::get_id();
    delivered = true;
  });
  std::thread worker([responder = std::move(responder)]() mutable { responder.reset(); });
  worker.join();
  run_main_until(delivered);

  EXPECT_FALSE(answer_ok);
  EXPECT_EQ(answer, "\"the command ended without an answer\"");
  EXPECT_EQ(finished_on, main_id);
}

}  // namespace
