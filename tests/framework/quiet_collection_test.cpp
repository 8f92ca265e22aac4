#include "framework/quiet_collection.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using framework::QuietCollection;
using std::chrono::milliseconds;

struct Step {
  enum Kind { Close, Use, Look } kind;
  int at_ms;
};

// Plays the steps against a 2 s quiet and gives the times at which a
// collection was asked for (every Look asks whether it is time).
std::vector<int> asked(const std::vector<Step>& steps) {
  QuietCollection q(milliseconds(2000));
  const QuietCollection::Clock::time_point t0{};
  std::vector<int> out;
  for (const auto& s : steps) {
    const auto at = t0 + milliseconds(s.at_ms);
    if (s.kind == Step::Close) q.window_closed(at);
    else if (s.kind == Step::Use) q.activity(at);
    else if (q.take(at)) out.push_back(s.at_ms);
  }
  return out;
}

TEST(QuietCollection, AsksOnceTheAppHasBeenLeftAloneAfterWindowsClosed) {
  using S = Step;
  const struct {
    const char* name;
    std::vector<Step> steps;
    std::vector<int> asked;
  } cases[] = {
      {"no window closed", {{S::Use, 0}, {S::Look, 5000}}, {}},
      {"one close, then quiet", {{S::Close, 0}, {S::Look, 1999}, {S::Look, 2000}, {S::Look, 9000}}, {2000}},
      {"a burst of closes is one request, after the last",
       {{S::Close, 0}, {S::Close, 600}, {S::Close, 1500}, {S::Look, 2000}, {S::Look, 3500}, {S::Look, 4000}},
       {3500}},
      {"typing after the close puts it off until the keys stop",
       {{S::Close, 0}, {S::Use, 1500}, {S::Look, 2000}, {S::Use, 3000}, {S::Look, 3500}, {S::Look, 5000}},
       {5000}},
      {"use before the close does not count against it", {{S::Use, 0}, {S::Close, 100}, {S::Look, 2100}}, {2100}},
      {"a close after a request asks again",
       {{S::Close, 0}, {S::Look, 2000}, {S::Close, 2500}, {S::Look, 4000}, {S::Look, 4500}}, {2000, 4500}},
      // A step reported late (from another window's event) never moves the quiet back.
      {"an older event does not shorten the quiet", {{S::Close, 1000}, {S::Use, 500}, {S::Look, 2500}, {S::Look, 3000}},
       {3000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(asked(c.steps), c.asked);
  }
}

TEST(QuietCollection, SaysWhenToLookOnlyWhileACollectionIsWanted) {
  QuietCollection q(milliseconds(2000));
  const QuietCollection::Clock::time_point t0{};
  EXPECT_FALSE(q.due());
  q.window_closed(t0);
  q.activity(t0 + milliseconds(700));
  ASSERT_TRUE(q.due());
  EXPECT_EQ(*q.due(), t0 + milliseconds(2700));
  ASSERT_TRUE(q.take(t0 + milliseconds(2700)));
  EXPECT_FALSE(q.due());
}

}  // namespace
