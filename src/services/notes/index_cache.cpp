#include "services/notes/index_cache.hpp"

#include <memory>
#include <mutex>

namespace services::notes::index_cache {

namespace {

// One slot: the app works on one data directory at a time, and a second
// directory (after a move) simply replaces the first.
struct Slot {
  std::filesystem::path index;
  json_io::FileVersion version;
  std::shared_ptr<const std::vector<NoteMetadata>> entries;
};

std::mutex mu;
Slot slot;  // guarded by mu

}  // namespace

std::optional<std::vector<NoteMetadata>> lookup(const std::filesystem::path& index,
                                                const json_io::FileVersion& version) {
  std::shared_ptr<const std::vector<NoteMetadata>> kept;
  {
    std::lock_guard lock(mu);
    if (!slot.entries || slot.index != index || !(slot.version == version)) return std::nullopt;
    kept = slot.entries;
  }
  // Copied outside the lock: a long index must not hold up a writer.
  return *kept;
}

void remember(const std::filesystem::path& index, const json_io::FileVersion& version,
              std::vector<NoteMetadata> entries) {
  auto shared = std::make_shared<const std::vector<NoteMetadata>>(std::move(entries));
  std::lock_guard lock(mu);
  slot = Slot{index, version, std::move(shared)};
}

}  // namespace services::notes::index_cache
