#pragma once

#include <filesystem>
#include <string_view>

namespace core {

// True when `name` can stand as exactly one ordinary path step: not empty,
// not "." or "..", and without "/", "\" or NUL. Ids, category names, file
// names from the index and picture names must pass this before they are
// joined to a directory, or a crafted value could reach outside it.
bool is_normal_component(std::string_view name);

// The path with symlinks and ".." resolved as far as it exists; the part
// that does not exist yet is appended lexically normalised.
std::filesystem::path canonical_for_check(const std::filesystem::path& p);

// True when `path` resolves to a proper descendant of `root` (both
// canonicalised first). Deletes, moves and overwrites inside the data and
// updates directories check this before touching anything.
bool is_proper_descendant(const std::filesystem::path& root, const std::filesystem::path& path);

}  // namespace core
