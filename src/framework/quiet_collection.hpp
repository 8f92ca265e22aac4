#pragma once

// When to ask the web processes for a full collection of their script heap.
// A closed window's page is only freed by one, and the engine's own come
// minutes apart; one stalls every window of its process while it runs, so
// it is asked for once the application has been left alone for a while
// after windows closed, never while someone types or a save is under way,
// and once for a burst of closes.
//
// A window with a web process of its own (the main window) leaves what its
// page renders for each key, save and switch in the engine's caches, which
// only a collection with the engine's relief frees; it closes no window, so
// its own work asks for one too, for that process alone, at the first quiet
// once a while has passed since its last relief.

#include <chrono>
#include <optional>

namespace framework {

class QuietCollection {
 public:
  using Clock = std::chrono::steady_clock;
  // `own_every`: how long a process of its own keeps its caches at least.
  QuietCollection(std::chrono::milliseconds quiet, std::chrono::milliseconds own_every)
      : quiet_(quiet), own_every_(own_every) {}

  void window_closed(Clock::time_point now);
  // A key, a click or a page's command.
  void activity(Clock::time_point now);
  // The same in a window with a process of its own.
  void own_work(Clock::time_point now);
  // Such a process let go of the engine's caches, whatever asked it to.
  void own_relieved(Clock::time_point now);

  // When to look again; nothing when no collection is wanted.
  std::optional<Clock::time_point> due() const;

  enum class Turn {
    kNone,
    kAll,  // every process: windows closed
    kOwn,  // only the processes of their own windows: their work
  };
  // Whether to ask now, and whom; once it says so, what asked is answered.
  Turn take(Clock::time_point now);

 private:
  std::optional<Clock::time_point> own_due() const;

  std::chrono::milliseconds quiet_;
  std::chrono::milliseconds own_every_;
  bool wanted_ = false;
  Clock::time_point last_activity_{};
  bool own_worked_ = false;  // since `own_from_`
  // The last relief or turn of the processes of their own, or their first
  // work when there was none: the while is counted from there.
  std::optional<Clock::time_point> own_from_;
};

}  // namespace framework
