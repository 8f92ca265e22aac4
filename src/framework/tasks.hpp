#pragma once

// Threads: every GTK and WebKit call happens on the main thread; long work
// runs on the worker pool and comes back through post_to_main.

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace framework {

// Queues `task` on the main loop and returns at once; tasks posted from one
// thread run in the order they were posted.
void post_to_main(std::function<void()> task);

// Marks the calling thread as the main thread (done once by the framework).
void mark_main_thread();
bool on_main_thread();

// Runs `f` on the main thread and waits for its result. On the main thread
// it runs at once. Never call it from a worker while the main thread waits
// for that worker.
template <class F>
auto run_on_main(F&& f) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  if (on_main_thread()) return f();
  auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
  auto result = task->get_future();
  post_to_main([task] { (*task)(); });
  return result.get();
}

class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads = 0);
  ~WorkerPool();
  void spawn(std::function<void()> task);

 private:
  // Shared with the threads, which may outlive the pool at process exit.
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::function<void()>> queue;
    bool stopping = false;
  };
  static void work(std::shared_ptr<State> state);
  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::vector<std::thread> threads_;  // guarded by state_->mu
  unsigned wanted_;
};

}  // namespace framework
