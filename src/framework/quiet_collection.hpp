#pragma once

// When to ask the web process for a full collection of its script heap.
// A closed window's page is only freed by one, and the engine's own come
// minutes apart; one stalls every window while it runs, so it is asked for
// once the application has been left alone for a while after windows
// closed, never while someone types or a save is under way, and once for
// a burst of closes.

#include <chrono>
#include <optional>

namespace framework {

class QuietCollection {
 public:
  using Clock = std::chrono::steady_clock;
  explicit QuietCollection(std::chrono::milliseconds quiet) : quiet_(quiet) {}

  void window_closed(Clock::time_point now);
  // A key, a click or a page's command.
  void activity(Clock::time_point now);

  // When to look again; nothing when no collection is wanted.
  std::optional<Clock::time_point> due() const;
  // Whether to ask now; once it says yes, the closes so far are answered.
  bool take(Clock::time_point now);

 private:
  std::chrono::milliseconds quiet_;
  bool wanted_ = false;
  Clock::time_point last_activity_{};
};

}  // namespace framework
