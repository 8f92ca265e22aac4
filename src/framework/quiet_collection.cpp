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

void CacheRelief::collected(Clock::time_point now, double low_mib, bool asked, bool relieved) {
  if (asked && !relieved) able_ = false;
  if (relieved) {
    // Right after the caches went the process is below where it settles once
    // the pages still shown have theirs back: the baseline is taken from
    // the collections after.
    relieved_at_ = now;
    seen_ = false;
    risen_ = 0;
    return;
  }
  if (!seen_ || low_mib < lowest_) lowest_ = low_mib;
  seen_ = true;
  risen_ = low_mib - lowest_;
}

bool CacheRelief::wanted(Clock::time_point now) const {
  if (!able_ || risen_ < margin_) return false;
  return !relieved_at_ || now >= *relieved_at_ + spacing_;
}

}  // namespace framework
