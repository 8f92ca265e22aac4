#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "json_io/atomic.hpp"
#include "services/notes/config.hpp"
#include "services/notes/models.hpp"

namespace services::notes {

namespace fs = std::filesystem;

// The note store: two paths and nothing else. Every command makes one with
// default_store() and drops it when it answers, so the files on disk are the
// only state. Operations take it by const reference.
struct NoteStore {
  fs::path config_dir;
  fs::path data_dir;

  fs::path config_path() const { return config_dir / "config.json"; }
  fs::path notes_dir() const { return data_dir / "notes"; }
  fs::path metadata_path() const { return data_dir / "metadata.json"; }
  fs::path images_dir() const { return data_dir / "images"; }
  fs::path backgrounds_dir() const { return data_dir / "backgrounds"; }

  // --- configuration (config.cpp) -------------------------------------
  core::Result<AppConfig> load_config() const;
  core::Result<AppConfig> save_config(AppConfig config) const;
  static bool notes_dir_has_md_files(const fs::path& data_dir);

  // --- layout and index (index.cpp) -----------------------------------
  core::Status ensure_storage() const;
  // ensure_storage, handing back the index it read (or rebuilt) so that an
  // operation does not parse a large index a second time.
  core::Result<std::vector<NoteMetadata>> ensure_storage_and_load() const;
  // The same, shared rather than copied: for an operation that only reads.
  core::Result<std::shared_ptr<const std::vector<NoteMetadata>>> ensure_storage_and_read() const;
  core::Result<std::vector<NoteMetadata>> load_metadata() const;
  // The same entries as kept between commands, shared rather than copied:
  // for a look-up that changes nothing.
  core::Result<std::shared_ptr<const std::vector<NoteMetadata>>> read_metadata() const;
  // Takes the entries by value: they become the kept index, and a caller
  // done with them hands them over instead of having a long index copied.
  static core::Status save_metadata(const fs::path& data_dir, std::vector<NoteMetadata> entries);
  static core::Result<std::vector<NoteMetadata>> rebuild_metadata(const fs::path& data_dir);
  static core::Status scan_dir_for_notes(const fs::path& dir, const std::string& category,
                                         std::vector<NoteMetadata>& into);
  static std::string file_name_for(const std::string& id, const std::string& title);

  // --- notes (notes.cpp) ----------------------------------------------
  core::Result<std::vector<NoteMetadata>> list_notes() const;
  // The same list, shared rather than copied: asked again while neither the
  // index nor the directories it names have changed, it is the one made
  // before, and no note file is looked at.
  core::Result<std::shared_ptr<const NoteList>> read_list() const;
  core::Result<Note> read_note(const std::string& id) const;
  // `written`, when given, receives the version of the note file as this
  // save wrote it, so a caller can tell its own write from a later one.
  core::Result<Note> create_note(SaveNoteRequest request, json_io::FileVersion* written = nullptr) const;
  core::Result<Note> update_note(const std::string& id, SaveNoteRequest request,
                                 json_io::FileVersion* written = nullptr) const;
  core::Status delete_note(const std::string& id) const;
  core::Result<NoteMetadata> find_metadata(const std::string& id) const;
  fs::path note_path_in_category(const std::string& file_name, const std::string& category) const;
  // The file the note's entry names; refused like a read for an unknown id
  // or an entry whose names lead out of the notes directory.
  core::Result<fs::path> note_file(const std::string& id) const;

  // --- categories (categories.cpp) ------------------------------------
  core::Result<std::vector<std::string>> list_categories() const;
  core::Status create_category(const std::string& name) const;
  core::Status rename_category(const std::string& old_name, const std::string& new_name) const;
  core::Status delete_category(const std::string& name) const;
  core::Result<NoteMetadata> move_note_to_category(const std::string& id, const std::string& category) const;

  // --- images (images.cpp) --------------------------------------------
  core::Result<std::string> save_image(const std::string& note_id, const std::string& bytes,
                                       const std::string& extension) const;
  core::Status delete_note_images(const std::string& note_id) const;
  core::Result<std::vector<std::string>> clean_unused_images(const std::string& note_id,
                                                             const std::string& content) const;

  // --- Markdown files (markdown_io.cpp) -------------------------------
  core::Result<Note> import_markdown_file(const fs::path& source, const std::string& category) const;
  core::Status export_markdown_file(const std::string& id, const fs::path& destination) const;

  // --- moving the data directory (migration.cpp) ----------------------
  core::Result<NoteStore> migrate_data_to(const fs::path& new_data_dir) const;
};

// The store for the configured data directory; creates nothing on disk.
core::Result<NoteStore> default_store();
core::Result<fs::path> default_config_dir();

// Sends a file or directory to the desktop trash.
core::Status recycle_path(const fs::path& path);

std::uint64_t count_words(const std::string& content);
std::string preview(const std::string& content);

}  // namespace services::notes
