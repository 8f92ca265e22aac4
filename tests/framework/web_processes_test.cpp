#include "framework/web_processes.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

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

}  // namespace
