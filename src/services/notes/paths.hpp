#pragma once

// Path comparison, rewriting, copying and moving shared by the
// configuration, the note store and the data-directory move.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace services::notes {

namespace fs = std::filesystem;

// The path as stored in the configuration: UTF-8, invalid sequences
// replaced by U+FFFD.
std::string path_text(const fs::path& p);

// Whether the path's metadata can be read, following links (an error
// counts as "no").
bool path_exists(const fs::path& p);

// Component-wise equality: "a/b/", "a//b" and "a/./b" equal "a/b".
bool paths_equal(const fs::path& a, const fs::path& b);
// Whole-component prefix: /a/b starts /a/b/c but not /a/bc.
bool path_starts_with(const fs::path& path, const fs::path& prefix);
// The last component when it is an ordinary name ("" for "/", "..", "").
std::string last_component(const fs::path& p);
// The path without its last component; nullopt when it has none to drop.
std::optional<fs::path> parent_of(const fs::path& p);

// Removes the extended-length prefix of Windows path texts ("\\?\",
// "\\?\UNC\"); other texts are unchanged.
std::string strip_verbatim(std::string text);

// A form of the path for comparisons only: canonical when it exists, else
// the canonical parent with the last name when only the parent exists,
// else the path as given. Never fails.
fs::path canonical_for_compare(const fs::path& p);

// True for equal paths (no file system access), or when both exist and
// resolve to one entry.
bool paths_refer_to_same_entry(const fs::path& a, const fs::path& b);

// Moves a stored path from `old_dir` to `new_dir` when it lies under
// `old_dir`; other texts (empty, outside, relative) come back unchanged.
std::string remap_path_prefix(const std::string& stored, const fs::path& old_dir, const fs::path& new_dir);

// Copies a tree. Symbolic links are copied as the files they point at; a
// link to a directory is not entered (it fails the copy), so a cycle of
// links cannot make the copy run forever.
core::Status copy_dir_recursive(const fs::path& source, const fs::path& destination);

// Renames, or copies and removes the source when a rename is impossible
// (another file system).
core::Status move_path(const fs::path& source, const fs::path& destination);

// Folders where earlier installations kept their configuration, in the
// order they are searched. Whether they exist is not checked.
std::vector<fs::path> known_data_migration_candidates();

// True when a file with the extension "md" lies anywhere under `dir`.
// Links to directories are followed, each directory searched once.
bool dir_has_md(const fs::path& dir);

// The whole file's bytes; a failure to open or read it (a directory too)
// gives the I/O error record.
core::Result<std::string> read_file_bytes(const fs::path& path);

// The whole file as text; a read failure, or bytes that are not UTF-8,
// give the I/O error record.
core::Result<std::string> read_utf8_file(const fs::path& path);

// The data directory of an older layout that named its notes folder.
fs::path data_dir_from_notes_dir(const fs::path& notes_dir);

}  // namespace services::notes
