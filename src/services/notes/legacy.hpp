#pragma once

// Moving note files of older layouts, which kept them directly in the data
// directory or in category folders beside "notes", into "notes". Nothing
// here reports or logs a failure: what cannot be moved stays where it is.

#include <filesystem>

namespace services::notes {

namespace fs = std::filesystem;

// Uses the legacy folder's "metadata.json" to find the notes when it can be
// read; otherwise takes every "md" file directly in `data_dir` and in its
// category folders (one level).
void rescue_loose_legacy_notes(const fs::path& legacy_folder, const fs::path& data_dir);

// Every regular "md" file directly inside `source` moves into `destination`
// under its own name. Both must lie inside `root`, the data directory.
void move_loose_note_files_in(const fs::path& root, const fs::path& source, const fs::path& destination);

// Moves one note file unless its destination is taken; falls back to copy
// and remove. Refuses paths that resolve outside `root`.
void move_loose_note_file(const fs::path& root, const fs::path& source, const fs::path& destination);

}  // namespace services::notes
