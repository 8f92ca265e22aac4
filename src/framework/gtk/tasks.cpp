#include "framework/tasks.hpp"

#include <glib.h>

#include <algorithm>

namespace framework {

namespace {

std::thread::id g_main_thread;

gboolean run_posted(gpointer data) {
  auto* task = static_cast<std::function<void()>*>(data);
  (*task)();
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void mark_main_thread() { g_main_thread = std::this_thread::get_id(); }
bool on_main_thread() { return std::this_thread::get_id() == g_main_thread; }

void post_to_main(std::function<void()> task) {
  // Idle sources of one priority run in the order they were added.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(task)), free_posted);
}

WorkerPool::WorkerPool(unsigned threads)
    : wanted_(threads ? threads : std::clamp(std::thread::hardware_concurrency(), 2u, 4u)) {}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(state_->mu);
    state_->stopping = true;
    // A worker may be deep in long work (a download) when the process ends;
    // it must not hold the exit up.
    for (auto& t : threads_) t.detach();
  }
  state_->cv.notify_all();
}

void WorkerPool::spawn(std::function<void()> task) {
  std::lock_guard lock(state_->mu);
  state_->queue.push_back(std::move(task));
  // Threads start on first use, so an idle application runs none.
  if (threads_.size() < wanted_) threads_.emplace_back(work, state_);
  state_->cv.notify_one();
}

void WorkerPool::work(std::shared_ptr<State> state) {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(state->mu);
      state->cv.wait(lock, [&] { return state->stopping || !state->queue.empty(); });
      if (state->stopping) return;
      task = std::move(state->queue.front());
      state->queue.pop_front();
    }
    task();
  }
}

}  // namespace framework
