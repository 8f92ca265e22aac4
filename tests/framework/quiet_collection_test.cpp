#include "framework/quiet_collection.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using framework::QuietCollection;
using std::chrono::milliseconds;

using Turn = QuietCollection::Turn;
constexpr int kEvery = 300000;  // how long a process of its own keeps its caches

struct Step {
  enum Kind { Close, Use, Work, Relieved, Look } kind;
  int at_ms;
};

// Plays the steps against a 2 s quiet and gives the times at which a
// collection was asked for (every Look asks whether it is time), each with
// whom it asks.
std::vector<std::pair<int, Turn>> turns(const std::vector<Step>& steps) {
  QuietCollection q(milliseconds(2000), milliseconds(kEvery));
  const QuietCollection::Clock::time_point t0{};
  std::vector<std::pair<int, Turn>> out;
  for (const auto& s : steps) {
    const auto at = t0 + milliseconds(s.at_ms);
    if (s.kind == Step::Close) q.window_closed(at);
    else if (s.kind == Step::Use) q.activity(at);
    else if (s.kind == Step::Work) q.own_work(at);
    else if (s.kind == Step::Relieved) q.own_relieved(at);
    else if (const auto turn = q.take(at); turn != Turn::kNone) out.emplace_back(s.at_ms, turn);
  }
  return out;
}

std::vector<int> asked(const std::vector<Step>& steps) {
  std::vector<int> out;
  for (const auto& [at, turn] : turns(steps)) out.push_back(at);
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
  QuietCollection q(milliseconds(2000), milliseconds(kEvery));
  const QuietCollection::Clock::time_point t0{};
  EXPECT_FALSE(q.due());
  q.window_closed(t0);
  q.activity(t0 + milliseconds(700));
  ASSERT_TRUE(q.due());
  EXPECT_EQ(*q.due(), t0 + milliseconds(2700));
  ASSERT_EQ(q.take(t0 + milliseconds(2700)), Turn::kAll);
  EXPECT_FALSE(q.due());
  // Work in a window of its own is looked at once its while is over and
  // the app is left alone, whichever comes last.
  q.own_work(t0 + milliseconds(3000));
  ASSERT_TRUE(q.due());
  EXPECT_EQ(*q.due(), t0 + milliseconds(3000 + kEvery));
  q.own_work(t0 + milliseconds(2000 + kEvery));
  EXPECT_EQ(*q.due(), t0 + milliseconds(4000 + kEvery));
  q.window_closed(t0 + milliseconds(2500 + kEvery));
  EXPECT_EQ(*q.due(), t0 + milliseconds(4500 + kEvery));
  ASSERT_EQ(q.take(t0 + milliseconds(4500 + kEvery)), Turn::kAll);
  EXPECT_FALSE(q.due());
}

// A window with a process of its own closes none: its own work asks for
// that process's collection, at most once a while, and never while the
// user is still at it.
TEST(QuietCollection, WorkInAWindowOfItsOwnAsksForItsProcessAtMostOnceAWhile) {
  using S = Step;
  constexpr int E = kEvery;
  const struct {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::pair<int, Turn>> turns;
  } cases[] = {
      {"work, then quiet before the while is over", {{S::Work, 0}, {S::Look, 2000}, {S::Look, E - 1}}, {}},
      {"the while is counted from the first work", {{S::Work, 0}, {S::Work, 1000}, {S::Look, E}}, {{E, Turn::kOwn}}},
      {"still at work when the while is over: at the first quiet after",
       {{S::Work, 0}, {S::Work, E - 500}, {S::Look, E}, {S::Work, E + 1000}, {S::Look, E + 2999}, {S::Look, E + 3000}},
       {{E + 3000, Turn::kOwn}}},
      {"once for the while, then again only after more work and another while",
       {{S::Work, 0}, {S::Look, E}, {S::Look, E + 60000}, {S::Work, E + 90000}, {S::Look, 2 * E - 1}, {S::Look, 2 * E}},
       {{E, Turn::kOwn}, {2 * E, Turn::kOwn}}},
      {"work long after the last turn asks at the next quiet",
       {{S::Work, 0}, {S::Look, E}, {S::Work, 3 * E}, {S::Look, 3 * E + 2000}}, {{E, Turn::kOwn}, {3 * E + 2000, Turn::kOwn}}},
      {"a relief that came with closes starts the while anew",
       {{S::Work, 0}, {S::Close, 1000}, {S::Look, 3000}, {S::Relieved, 3100}, {S::Work, 4000}, {S::Look, E},
        {S::Look, E + 3100}},
       {{3000, Turn::kAll}, {E + 3100, Turn::kOwn}}},
      {"closes when the while is over ask every process, and answer the work too",
       {{S::Work, 0}, {S::Close, E}, {S::Look, E + 2000}, {S::Look, E + 4000}}, {{E + 2000, Turn::kAll}}},
      {"use in the other windows is no work of its own",
       {{S::Use, 0}, {S::Use, E}, {S::Look, E + 2000}, {S::Look, 2 * E}}, {}},
      {"but it puts the turn off until the app is left alone",
       {{S::Work, 0}, {S::Use, E - 1000}, {S::Look, E}, {S::Look, E + 1000}}, {{E + 1000, Turn::kOwn}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(turns(c.steps), c.turns);
  }
}

}  // namespace
