#pragma once

// Which web process a new window's page goes into. Building a page in a
// process makes the engine lay out every page already there again from
// scratch, so a window whose page may hold a long note gets a process of
// its own and the short-lived windows share another among themselves.

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace framework {

// The live windows, each by whether it has a process of its own, in the
// order the application keeps them.
using LiveViews = std::vector<bool>;

// The live window whose view a new one's is made related to (and so shares
// its process); nothing for a fresh process.
std::optional<std::size_t> related_view(const LiveViews& live, bool own_process);

// One live window in each process, to reach every process once.
std::vector<std::size_t> one_view_per_process(const LiveViews& live);

// How a process answered the quiet-time collection asked through one of
// its windows.
enum class CollectionAnswer {
  kCollected,
  kUnhandled,     // nothing in the process took the message
  kNoFigures,     // an answer, but not the one our extension gives
  kProcessEnded,  // the engine withdrew the question when the process went
  kFailed,        // anything else
};

// Which processes the quiet-time collection still asks. One that says our
// extension is not in it would only say so again, and says nothing of the
// others. One that ended while asked is followed by a new one, which loads
// the extension as it starts. A process is named by the label of the
// window that has it to itself, or by "" for the one the others share.
class CollectionAsks {
 public:
  static std::string_view process_of(bool own_process, std::string_view label) { return own_process ? label : ""; }

  bool asks(std::string_view process) const { return !without_extension_.count(process); }
  // Whether the process is asked again after that answer.
  bool answered(std::string_view process, CollectionAnswer answer);

 private:
  std::set<std::string, std::less<>> without_extension_;
};

}  // namespace framework
