#include "services/notes/index_cache.hpp"

#include <mutex>

namespace services::notes::index_cache {

namespace {

// One slot: the app works on one data directory at a time, and a second
// directory (after a move) simply replaces the first.
struct Slot {
  std::filesystem::path index;
  json_io::FileVersion version;
  Entries entries;
};

std::mutex mu;
Slot slot;  // guarded by mu

}  // namespace

Entries lookup(const std::filesystem::path& index, const json_io::FileVersion& version) {
  std::lock_guard lock(mu);
  if (!slot.entries || slot.index != index || !(slot.version == version)) return nullptr;
  return slot.entries;
}

void remember(const std::filesystem::path& index, const json_io::FileVersion& version, Entries entries) {
  std::lock_guard lock(mu);
  slot = Slot{index, version, std::move(entries)};
}

}  // namespace services::notes::index_cache
