#pragma once

// Which web process a new window's page goes into. Building a page in a
// process makes the engine lay out every page already there again from
// scratch, so a window whose page may hold a long note gets a process of
// its own and the short-lived windows share another among themselves.

#include <cstddef>
#include <optional>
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

}  // namespace framework
