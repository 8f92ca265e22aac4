#include "framework/quiet_collection.hpp"

#include <algorithm>

namespace framework {

void QuietCollection::window_closed(Clock::time_point now) {
  wanted_ = true;
  // The close is itself the user's doing: the quiet is counted from it.
  activity(now);
}

void QuietCollection::activity(Clock::time_point now) { last_activity_ = std::max(last_activity_, now); }

std::optional<QuietCollection::Clock::time_point> QuietCollection::due() const {
  if (!wanted_) return std::nullopt;
  return last_activity_ + quiet_;
}

bool QuietCollection::take(Clock::time_point now) {
  if (!wanted_ || now < last_activity_ + quiet_) return false;
  wanted_ = false;
  return true;
}

}  // namespace framework
