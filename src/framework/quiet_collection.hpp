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

// Whether a collection should also have the engine drop the caches it keeps
// of the pages it showed (compiled code, style and font caches, decoded
// resources). A collection does not free them, and while windows open and
// close they raise the web process's low point by tens of MiB; but the
// main window's next key after they go has its code compiled again, about
// twice its usual time to its frame, and the collection that drops them
// holds every window four times as long. So they are let go of only once
// the low point after a collection has risen by `margin` above the lowest
// one since they last went, and never sooner than `spacing` after that:
// they come back at several MiB a minute while windows come and go, and
// would otherwise reach the margin again after a few closes.
class CacheRelief {
 public:
  using Clock = std::chrono::steady_clock;
  CacheRelief(double margin_mib, std::chrono::milliseconds spacing) : margin_(margin_mib), spacing_(spacing) {}

  // The process's anonymous memory right after a collection; `asked` and
  // `relieved` say whether that one was to let go of the caches and did.
  // An engine that was asked and could not is not asked again.
  void collected(Clock::time_point now, double low_mib, bool asked, bool relieved);
  // Whether the next collection should let go of them.
  bool wanted(Clock::time_point now) const;
  // How far the last low point lies above the lowest since the last relief.
  double risen_mib() const { return risen_; }

 private:
  double margin_;
  std::chrono::milliseconds spacing_;
  bool able_ = true;
  bool seen_ = false;  // a low point since the last relief
  double lowest_ = 0;
  double risen_ = 0;
  std::optional<Clock::time_point> relieved_at_;
};

}  // namespace framework
