#pragma once

// File-system steps the store's operations share. Internal to the store.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "json_io/atomic.hpp"
#include "services/notes/models.hpp"

namespace services::notes::store_fs {

namespace fs = std::filesystem;

// A name read from a directory listing, as text.
std::string entry_name(const fs::directory_entry& entry);

core::Status create_dirs(const fs::path& dir);

// Replaces the file in one step, so a crash leaves the old or the new text.
// `written`, when given, receives the version of the file as written.
core::Status write_file(const fs::path& p, std::string_view bytes, json_io::FileVersion* written = nullptr);

// The record for a name that is not exactly one ordinary path step.
core::AppError unsafe_name(std::string_view name);

// Refuses to act on `path` unless the entry it names lies strictly inside
// `root` once resolved. A final step that is a symbolic link is resolved
// too, so a link to something outside `root` is refused like the outside
// path itself.
core::Status check_entry_inside(const fs::path& root, const fs::path& path);

// Renames `from` to `to` without ever replacing what is at `to`; when that
// name is taken, the next free "<stem> (N)<ext>" beside it is used. Hands
// back the name finally used.
core::Result<fs::path> rename_to_free_name(const fs::path& from, const fs::path& to);

// Renames, failing with "io" (EEXIST) rather than replacing `to`.
core::Status rename_no_replace(const fs::path& from, const fs::path& to);
// The same, giving 0 or the errno of the failure.
int rename_no_replace_errno(const fs::path& from, const fs::path& to);

// --- names ---------------------------------------------------------------

// A category given with a note (create, update, move): empty means
// uncategorised; anything else must be one ordinary directory name.
bool is_usable_note_category(const std::string& category);

core::AppError invalid_category_name();

// Refuses an id that could not stand as one file name ("", ".", "..", "a/b").
core::Status check_note_id(const std::string& id);

// Whether an index entry names a file inside the notes directory; one that
// a hand-edited index points elsewhere names no file of the store.
bool names_store_file(const NoteMetadata& entry);

// Position of the first entry with the id, or entries.size().
size_t find_entry(const std::vector<NoteMetadata>& entries, const std::string& id);

}  // namespace services::notes::store_fs
