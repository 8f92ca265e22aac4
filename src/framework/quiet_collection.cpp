#include "framework/quiet_collection.hpp"

#include <algorithm>

namespace framework {

void QuietCollection::window_closed(Clock::time_point now) {
  wanted_ = true;
  // The close is itself the user's doing: the quiet is counted from it.
  activity(now);
}

void QuietCollection::activity(Clock::time_point now) { last_activity_ = std::max(last_activity_, now); }

void QuietCollection::own_work(Clock::time_point now) {
  activity(now);
  own_worked_ = true;
  if (!own_from_) own_from_ = now;
}

void QuietCollection::own_relieved(Clock::time_point now) {
  own_from_ = std::max(own_from_.value_or(now), now);
  own_worked_ = false;
}

std::optional<QuietCollection::Clock::time_point> QuietCollection::own_due() const {
  if (!own_worked_) return std::nullopt;
  return std::max(last_activity_ + quiet_, *own_from_ + own_every_);
}

std::optional<QuietCollection::Clock::time_point> QuietCollection::due() const {
  const auto own = own_due();
  if (!wanted_) return own;
  const auto closes = last_activity_ + quiet_;
  return own ? std::min(*own, closes) : closes;
}

QuietCollection::Turn QuietCollection::take(Clock::time_point now) {
  const auto own = own_due();
  const bool own_now = own && now >= *own;
  if (wanted_ && now >= last_activity_ + quiet_) {
    wanted_ = false;
    // The processes of their own are asked too, and get their relief when
    // it is their time: that answers their own turn as well.
    if (own_now) own_relieved(now);
    return Turn::kAll;
  }
  if (!own_now) return Turn::kNone;
  own_relieved(now);
  return Turn::kOwn;
}

}  // namespace framework
