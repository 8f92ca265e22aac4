#pragma once

// The parsed "metadata.json", kept between commands. The file stays the
// only truth: an entry is used only while the file on disk is still the
// very version it was parsed from (same inode, size and modification time),
// so a change by another process or by hand is read again at once.

#include <filesystem>
#include <memory>
#include <vector>

#include "json_io/atomic.hpp"
#include "services/notes/models.hpp"

namespace services::notes::index_cache {

// Kept entries are shared, never changed: a reader that only looks one up
// takes no copy of a long index.
using Entries = std::shared_ptr<const std::vector<NoteMetadata>>;

// The entries parsed from `index` when `version` is the version they were
// taken from; null otherwise.
Entries lookup(const std::filesystem::path& index, const json_io::FileVersion& version);

// Remembers `entries` as the content of `index` at `version`.
void remember(const std::filesystem::path& index, const json_io::FileVersion& version, Entries entries);

}  // namespace services::notes::index_cache
