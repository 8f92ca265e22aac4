/*
 * Moves loose note files of an older layout into "notes", keeping their category folder as a
 * subfolder. A readable index names the files to move; without one, the data directory and its
 * folders are scanned. Both ways end in the same single-file move, which holds the checks on
 * overwriting and on leaving the root.
 */
#include "services/notes/legacy.hpp"

#include <array>
#include <string_view>
#include <vector>

#include "core/path_safety.hpp"
#include "core/text.hpp"
#include "services/notes/models.hpp"
#include "services/notes/paths.hpp"

namespace services::notes {

namespace {

// Folders of the data directory that were never categories.
constexpr std::array<std::string_view, 4> kNotCategories = {"notes", "images", "updates", "backgrounds"};

// Follows links, so a link to a regular file passes; an error counts as no.
bool regular_file_behind(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

}  // namespace

void move_loose_note_file(const fs::path& root, const fs::path& source, const fs::path& destination) {
  if (!regular_file_behind(source)) return;
  std::error_code ec;
  // Taken names are never overwritten; a dangling link counts as taken.
  if (fs::symlink_status(destination, ec).type() != fs::file_type::not_found) return;
  if (!core::is_proper_descendant(root, source) || !core::is_proper_descendant(root, destination)) return;
  fs::create_directories(destination.parent_path(), ec);
  if (ec) return;
  fs::rename(source, destination, ec);
  if (!ec) return;
  // Rename cannot cross file systems, for instance. With no copy options an existing destination
  // is an error, so a file that appeared since the check above is kept.
  fs::copy_file(source, destination, fs::copy_options::none, ec);
  if (ec) return;
  // Removed only after a complete copy, so a failed copy leaves the note at its source.
  fs::remove(source, ec);
}

void move_loose_note_files_in(const fs::path& root, const fs::path& source, const fs::path& destination) {
  std::error_code ec;
  fs::directory_iterator it(source, ec);
  if (ec) return;
  // Listed first, so that moving files out does not disturb the listing.
  std::vector<fs::path> files;
  // If listing fails midway, the files gathered so far are still moved. The extension match is
  // case-sensitive: "a.MD" stays behind.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (it->path().extension() == ".md" && regular_file_behind(it->path())) files.push_back(it->path());
  }
  for (const fs::path& path : files) move_loose_note_file(root, path, destination / path.filename());
}

void rescue_loose_legacy_notes(const fs::path& legacy_folder, const fs::path& data_dir) {
  const fs::path notes = data_dir / "notes";
  // The legacy folder supplies only the index; the files themselves are looked for under the data
  // directory. An index that parses but lists no notes moves nothing, since the scan below is then
  // skipped.
  if (auto text = read_utf8_file(legacy_folder / "metadata.json"); text.ok()) {
    if (auto index = parse_metadata_file(*text); index.ok()) {
      // The index alone decides which files are notes.
      for (const NoteMetadata& note : index->notes) {
        // Names from a file on disk must stay single path steps.
        if (!core::is_normal_component(note.file_name)) continue;
        // With category "work", "work/a.md" goes to "notes/work/a.md"; without a category, "a.md"
        // goes to "notes/a.md".
        if (note.category.empty()) {
          move_loose_note_file(data_dir, data_dir / note.file_name, notes / note.file_name);
        } else if (core::is_normal_component(note.category)) {
          move_loose_note_file(data_dir, data_dir / note.category / note.file_name,
                               notes / note.category / note.file_name);
        }
      }
      return;
    }
  }

  move_loose_note_files_in(data_dir, data_dir, notes);
  std::error_code ec;
  fs::directory_iterator it(data_dir, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    std::error_code type_ec;
    if (!fs::is_directory(it->path(), type_ec)) continue;
    const std::string name = core::to_lossy_utf8(it->path().filename().native());
    if (name.empty() || name[0] == '.') continue;
    bool skip = false;
    // Without this, "notes/a.md", already in place, would be moved on to "notes/notes/a.md".
    for (std::string_view other : kNotCategories) skip = skip || name == other;
    if (skip) continue;
    move_loose_note_files_in(data_dir, it->path(), notes / name);
  }
}

}  // namespace services::notes
