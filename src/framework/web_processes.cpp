/*
 * Works from one flag per live window: a false entry means the shared process, so the first false
 * index stands for all the sharing windows.
 */
#include "framework/web_processes.hpp"

namespace framework {

namespace {

// Every live window without a process of its own shares the one process.
std::optional<std::size_t> first_shared(const LiveViews& live) {
  for (std::size_t i = 0; i < live.size(); ++i) {
    if (!live[i]) return i;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::size_t> related_view(const LiveViews& live, bool own_process) {
  if (own_process) return std::nullopt;
  return first_shared(live);
}

std::vector<std::size_t> one_view_per_process(const LiveViews& live) {
  std::vector<std::size_t> out;
  const auto shared = first_shared(live);
  for (std::size_t i = 0; i < live.size(); ++i) {
    // For {true, false, false, true} the shared index is 1 and this gives 0, 1, 3. When no window
    // shares, the empty optional equals no index.
    if (live[i] || i == shared) out.push_back(i);
  }
  return out;
}

bool CollectionAsks::answered(std::string_view process, CollectionAnswer answer) {
  if (answer != CollectionAnswer::kUnhandled && answer != CollectionAnswer::kNoFigures) return true;
  without_extension_.emplace(process);
  return false;
}

}  // namespace framework
