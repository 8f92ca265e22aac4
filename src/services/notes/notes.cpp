#include <algorithm>

#include "core/ids.hpp"
#include "core/path_safety.hpp"
#include "services/notes/note_store.hpp"
#include "services/notes/paths.hpp"
#include "services/notes/store_fs.hpp"

namespace services::notes {

using store_fs::find_entry;
using store_fs::names_store_file;

fs::path NoteStore::note_path_in_category(const std::string& file_name, const std::string& category) const {
  if (category.empty()) return notes_dir() / file_name;
  return notes_dir() / category / file_name;
}

core::Result<NoteMetadata> NoteStore::find_metadata(const std::string& id) const {
  // A look-up runs every second for an open note: it copies the one entry,
  // never the index.
  QP_TRY_ASSIGN(const auto entries, read_metadata());
  const size_t pos = find_entry(*entries, id);
  if (pos == entries->size()) return AppError::note_not_found(id);
  return (*entries)[pos];
}

core::Result<fs::path> NoteStore::note_file(const std::string& id) const {
  QP_TRY(store_fs::check_note_id(id));
  QP_TRY_ASSIGN(const NoteMetadata entry, find_metadata(id));
  if (!names_store_file(entry)) {
    return store_fs::unsafe_name(core::is_normal_component(entry.file_name) ? entry.category : entry.file_name);
  }
  return note_path_in_category(entry.file_name, entry.category);
}

core::Result<std::vector<NoteMetadata>> NoteStore::list_notes() const {
  QP_TRY_ASSIGN(const auto list, read_list());
  std::vector<NoteMetadata> notes;
  notes.reserve(list->notes.size());
  for (const NoteMetadata* entry : list->notes) notes.push_back(*entry);
  return notes;
}

core::Result<Note> NoteStore::read_note(const std::string& id) const {
  QP_TRY(store_fs::check_note_id(id));
  // Every window with a note open reads it again after each save, on the
  // main thread: a copy of a long index there would hold every window.
  QP_TRY_ASSIGN(const auto entries, ensure_storage_and_read());
  const size_t pos = find_entry(*entries, id);
  if (pos == entries->size()) return AppError::note_not_found(id);
  const NoteMetadata& entry = (*entries)[pos];
  if (!names_store_file(entry)) {
    return store_fs::unsafe_name(core::is_normal_component(entry.file_name) ? entry.category : entry.file_name);
  }
  QP_TRY_ASSIGN(std::string content, read_utf8_file(note_path_in_category(entry.file_name, entry.category)));
  return note_from(entry, std::move(content));
}

core::Result<Note> NoteStore::create_note(SaveNoteRequest request, json_io::FileVersion* written) const {
  if (!store_fs::is_usable_note_category(request.category)) return store_fs::invalid_category_name();
  QP_TRY_ASSIGN(auto entries, ensure_storage_and_load());

  NoteMetadata entry;
  entry.id = core::new_uuid_v4();
  entry.created_at = entry.updated_at = core::now_utc();
  entry.file_name = file_name_for(entry.id, request.title);
  entry.word_count = count_words(request.content);
  entry.preview = preview(request.content);
  entry.title = std::move(request.title);
  entry.category = std::move(request.category);

  const fs::path path = note_path_in_category(entry.file_name, entry.category);
  QP_TRY(store_fs::create_dirs(path.parent_path()));
  QP_TRY(store_fs::check_entry_inside(notes_dir(), path));
  QP_TRY(store_fs::write_file(path, request.content, written));

  entries.push_back(entry);
  QP_TRY(save_metadata(data_dir, std::move(entries)));
  return note_from(entry, std::move(request.content));
}

core::Result<Note> NoteStore::update_note(const std::string& id, SaveNoteRequest request,
                                          json_io::FileVersion* written) const {
  QP_TRY(store_fs::check_note_id(id));
  if (!store_fs::is_usable_note_category(request.category)) return store_fs::invalid_category_name();
  QP_TRY_ASSIGN(auto entries, ensure_storage_and_load());
  const size_t pos = find_entry(entries, id);
  if (pos == entries.size()) return AppError::note_not_found(id);
  NoteMetadata& entry = entries[pos];
  // The sender's list may be older than a move, a category rename or a
  // category delete made since in another window; saving its category would
  // undo that, so only a category the sender picked itself is taken.
  if (request.seen_category && *request.seen_category == request.category && entry.category != request.category) {
    if (!store_fs::is_usable_note_category(entry.category)) return store_fs::invalid_category_name();
    request.category = entry.category;
  }

  const std::string new_file_name = file_name_for(id, request.title);
  const fs::path new_path = note_path_in_category(new_file_name, request.category);
  QP_TRY(store_fs::create_dirs(new_path.parent_path()));
  QP_TRY(store_fs::check_entry_inside(notes_dir(), new_path));
  // The new text is complete on disk before the index points at it; the old
  // file goes only after that, so a crash at any step keeps one whole copy.
  QP_TRY(store_fs::write_file(new_path, request.content, written));

  std::optional<fs::path> old_path;
  if ((entry.file_name != new_file_name || entry.category != request.category) && names_store_file(entry)) {
    old_path = note_path_in_category(entry.file_name, entry.category);
  }

  entry.title = std::move(request.title);
  entry.file_name = new_file_name;
  entry.category = std::move(request.category);
  entry.updated_at = core::now_utc();
  entry.word_count = count_words(request.content);
  entry.preview = preview(request.content);
  Note note = note_from(entry, std::move(request.content));
  QP_TRY(save_metadata(data_dir, std::move(entries)));

  if (old_path && path_exists(*old_path) && !paths_refer_to_same_entry(*old_path, new_path) &&
      store_fs::check_entry_inside(notes_dir(), *old_path).ok()) {
    // The note is safe under its new name; a file the trash refuses stays.
    (void)recycle_path(*old_path);
  }
  return note;
}

core::Status NoteStore::delete_note(const std::string& id) const {
  QP_TRY(store_fs::check_note_id(id));
  QP_TRY_ASSIGN(auto entries, ensure_storage_and_load());
  const size_t pos = find_entry(entries, id);
  if (pos == entries.size()) return AppError::note_not_found(id);
  const NoteMetadata entry = std::move(entries[pos]);
  entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(pos));

  // An entry that points outside the notes directory has no file to discard.
  if (names_store_file(entry)) {
    const fs::path path = note_path_in_category(entry.file_name, entry.category);
    if (path_exists(path)) {
      QP_TRY(store_fs::check_entry_inside(notes_dir(), path));
      QP_TRY(recycle_path(path));
    }
  }
  QP_TRY(save_metadata(data_dir, std::move(entries)));
  (void)delete_note_images(id);
  return {};
}

}  // namespace services::notes
