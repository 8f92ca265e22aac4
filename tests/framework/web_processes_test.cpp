#include "framework/web_processes.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using framework::CollectionAnswer;
using framework::CollectionAsks;
using framework::LiveViews;

// Windows kept by label, as the application keeps them; each one's process
// is the one of the view it was made related to, or a fresh one.
struct App {
  struct Live {
    bool own;
    int process;
  };
  std::map<std::string, Live> windows;
  int processes = 0;

  LiveViews live() const {
    LiveViews out;
    for (const auto& [_, w] : windows) out.push_back(w.own);
    return out;
  }
  const Live& at(std::size_t i) const { return std::next(windows.begin(), static_cast<long>(i))->second; }
  int open(const std::string& label, bool own) {
    const auto related = framework::related_view(live(), own);
    const int process = related ? at(*related).process : ++processes;
    windows[label] = {own, process};
    return process;
  }
};

// Steps: "+label" opens a window sharing a process, "*label" one with its
// own, "-label" closes it. `processes` is the process each opened window
// got, in order (1 is the first fresh process).
struct Case {
  const char* name;
  std::vector<std::string> steps;
  std::vector<int> processes;
};

TEST(WebProcesses, EachWindowGetsTheProcessItsKindShares) {
  const std::vector<Case> cases = {
      {"the first window of either kind starts a process", {"+pad"}, {1}},
      {"the own-process window first: the next starts another", {"*main", "+pad", "+tile"}, {1, 2, 2}},
      {"the own-process window last: it never joins the others", {"+a", "+b", "*main"}, {1, 1, 2}},
      {"the own-process window sorts between the others", {"+a", "*m", "+z", "+b"}, {1, 2, 1, 1}},
      {"the shared kind's first window closed while others live", {"*main", "+a", "+b", "-a", "+c"}, {1, 2, 2, 2}},
      {"all of the shared kind gone: a fresh process", {"*main", "+a", "+b", "-a", "-b", "+c"}, {1, 2, 2, 3}},
      {"two windows with processes of their own", {"*main", "*other", "+pad"}, {1, 2, 3}},
  };
  for (const auto& c : cases) {
    App app;
    std::vector<int> got;
    for (const auto& s : c.steps) {
      const std::string label = s.substr(1);
      if (s[0] == '-') app.windows.erase(label);
      else got.push_back(app.open(label, s[0] == '*'));
    }
    EXPECT_EQ(got, c.processes) << c.name;
  }
}

TEST(WebProcesses, EveryProcessIsReachedOnce) {
  const struct {
    LiveViews live;
    std::vector<std::size_t> reached;
  } cases[] = {
      {{}, {}},
      {{true}, {0}},
      {{false, false}, {0}},
      {{true, false, false}, {0, 1}},
      {{false, true, false}, {0, 1}},
      {{false, false, true}, {0, 2}},
      {{true, true, false}, {0, 1, 2}},
  };
  for (const auto& c : cases) EXPECT_EQ(framework::one_view_per_process(c.live), c.reached);
}

// A window as the collection asks through it: "*main" has its process to
// itself, "notepad-1" shares the one the quick notes and tiles are in.
std::string process(const std::string& window) {
  const bool own = window[0] == '*';
  return std::string(CollectionAsks::process_of(own, own ? window.substr(1) : window));
}

TEST(WebProcesses, OnlyAProcessWithoutTheExtensionIsNoLongerAsked) {
  using A = CollectionAnswer;
  const struct {
    const char* name;
    std::vector<std::pair<std::string, A>> answers;
    std::vector<bool> again;  // what each answer says of its process
    std::vector<std::string> still_asked, not_asked;
  } cases[] = {
      {"both collected", {{"*main", A::kCollected}, {"notepad-1", A::kCollected}}, {true, true}, {"*main", "tile-1"}, {}},
      {"the quick notes' process ended while asked",
       {{"notepad-1", A::kProcessEnded}, {"*main", A::kCollected}},
       {true, true},
       {"*main", "notepad-1", "tile-1"},
       {}},
      {"the main window's process ended while asked", {{"*main", A::kProcessEnded}}, {true}, {"*main", "notepad-1"}, {}},
      {"an error of no known kind", {{"notepad-1", A::kFailed}}, {true}, {"*main", "notepad-1"}, {}},
      {"nothing took the message in the quick notes' process, so not in a tile's either",
       {{"notepad-1", A::kUnhandled}, {"*main", A::kCollected}},
       {false, true},
       {"*main"},
       {"notepad-1", "notepad-2", "tile-1"}},
      {"nothing took it in the main window's process", {{"*main", A::kUnhandled}}, {false}, {"notepad-1"}, {"*main"}},
      {"an answer without the figures", {{"tile-1", A::kNoFigures}}, {false}, {"*main"}, {"notepad-1"}},
      {"one window with a process of its own without it, another with it",
       {{"*main", A::kUnhandled}, {"*other", A::kCollected}},
       {false, true},
       {"*other", "notepad-1"},
       {"*main"}},
  };
  for (const auto& c : cases) {
    CollectionAsks asks;
    std::vector<bool> again;
    for (const auto& [window, answer] : c.answers) again.push_back(asks.answered(process(window), answer));
    EXPECT_EQ(again, c.again) << c.name;
    for (const auto& w : c.still_asked) EXPECT_TRUE(asks.asks(process(w))) << c.name << ": " << w;
    for (const auto& w : c.not_asked) EXPECT_FALSE(asks.asks(process(w))) << c.name << ": " << w;
  }
}

}  // namespace
