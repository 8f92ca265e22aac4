/*
 * Keeps each category as a directory under notes_dir(), while the metadata index names the
 * category of each note, an empty name meaning none. Disk and index cannot change in one step, so
 * files move first and the index is saved after them. When that goes wrong, rename_category tries
 * to move the directory back, and delete_category records the notes it has already moved.
 */
#include <algorithm>

#include "core/path_safety.hpp"
#include "core/text.hpp"
#include "services/notes/note_store.hpp"
#include "services/notes/paths.hpp"
#include "services/notes/store_fs.hpp"

namespace services::notes {

namespace {

// The rule for names the user types for a new or renamed category.
core::Result<std::string> checked_new_name(const std::string& raw) {
  // The rules below apply to the trimmed name, and callers get that form, so surrounding blanks
  // never reach the disk.
  std::string name(core::trim_unicode(raw));
  if (name.empty()) return AppError("categoryNameEmpty", "分类名不能为空");
  // Two dots are refused anywhere, not just as a whole name: "a..b" fails as "a/b" and "a:b" do.
  if (name.find_first_of("/\\:") != std::string::npos || name.find("..") != std::string::npos ||
      !core::is_normal_component(name)) {
    return store_fs::invalid_category_name();
  }
  return name;
}

}  // namespace

core::Result<std::vector<std::string>> NoteStore::list_categories() const {
  // Done first so that a notes directory not made yet gives an empty list, not an error.
  QP_TRY(store_fs::create_dirs(notes_dir()));
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(notes_dir(), ec);
  if (ec) return AppError::io(ec);
  // On an error increment() makes the iterator equal to the end, so the loop just stops; the check
  // of ec after it tells a failure from a complete listing.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code type_ec;
    // An entry whose type cannot be read is skipped. Its separate error code keeps that from
    // looking like a failed listing.
    if (!it->is_directory(type_ec)) continue;
    std::string name = store_fs::entry_name(*it);
    // A directory that no category name could address is not offered.
    if (core::is_normal_component(name)) names.push_back(std::move(name));
  }
  if (ec) return AppError::io(ec);
  std::sort(names.begin(), names.end());
  return names;
}

core::Status NoteStore::create_category(const std::string& name) const {
  QP_TRY_ASSIGN(const std::string trimmed, checked_new_name(name));
  return store_fs::create_dirs(notes_dir() / trimmed);
}

core::Status NoteStore::rename_category(const std::string& old_name, const std::string& new_name) const {
  QP_TRY_ASSIGN(const std::string target, checked_new_name(new_name));
  // The old name must match the index and the directory exactly, so it is not trimmed, and it is
  // held only to the component rule, not to the stricter one for new names.
  if (!core::is_normal_component(old_name)) return store_fs::invalid_category_name();
  const fs::path from = notes_dir() / old_name;
  const fs::path to = notes_dir() / target;
  if (!path_exists(from)) return AppError::category_not_found(old_name);
  if (path_exists(to)) return AppError::category_already_exists(target);
  QP_TRY(store_fs::check_entry_inside(notes_dir(), from));
  // The test above can be outdated by now; a target that appeared since then comes back as EEXIST
  // and gets the same answer.
  if (int err = store_fs::rename_no_replace_errno(from, to)) {
    if (err == EEXIST) return AppError::category_already_exists(target);
    return AppError::io_errno(err);
  }

  auto relabel = [&]() -> core::Status {
    QP_TRY_ASSIGN(auto entries, load_metadata());
    for (auto& entry : entries) {
      if (entry.category == old_name) entry.category = target;
    }
    return save_metadata(data_dir, entries);
  };
  auto status = relabel();
  if (!status.ok()) {
    // Without the new names in the index its notes would vanish from the
    // list; put the directory back where the index expects it.
    (void)store_fs::rename_no_replace(to, from);
  }
  return status;
}

core::Status NoteStore::delete_category(const std::string& name) const {
  // Only builds the path, which refuse() needs for its message; nothing on disk is looked at
  // before the name has passed.
  const fs::path dir = notes_dir() / name;
  auto refuse = [&] {
    return AppError("unsafePath", "拒绝删除「" + path_text(dir) + "」：路径不在数据目录内");
  };
  if (!core::is_normal_component(name)) return refuse();

  // With the directory already gone, notes still labelled with it return to no category. A name
  // that no entry uses succeeds without writing the index.
  if (!path_exists(dir)) {
    QP_TRY_ASSIGN(auto entries, load_metadata());
    bool changed = false;
    for (auto& entry : entries) {
      if (entry.category == name) {
        entry.category.clear();
        changed = true;
      }
    }
    if (changed) QP_TRY(save_metadata(data_dir, entries));
    return {};
  }
  if (!core::is_proper_descendant(notes_dir(), dir)) return refuse();

  QP_TRY_ASSIGN(auto entries, load_metadata());
  for (auto& entry : entries) {
    if (entry.category != name) continue;
    if (core::is_normal_component(entry.file_name)) {
      const fs::path from = dir / entry.file_name;
      // A note whose file is missing moves nothing and only loses its label.
      if (path_exists(from)) {
        auto moved = store_fs::rename_to_free_name(from, notes_dir() / entry.file_name);
        if (!moved.ok()) {
          // Record the notes already moved so none of them drops out of the
          // list; the failure is still reported.
          (void)save_metadata(data_dir, entries);
          return std::move(moved).error();
        }
        // The top directory may already hold a file of that name, so the entry takes the name the
        // move really gave.
        entry.file_name = path_text(moved.value().filename());
      }
    }
    // Cleared only once the file has moved. If the second of three moves fails, the index saved
    // above shows the first note without a category and the other two still in it, as on disk.
    entry.category.clear();
  }
  // Saved before the directory goes: if this fails, the directory is still there.
  QP_TRY(save_metadata(data_dir, entries));
  return recycle_path(dir);
}

core::Result<NoteMetadata> NoteStore::move_note_to_category(const std::string& id, const std::string& category) const {
  QP_TRY(store_fs::check_note_id(id));
  if (!store_fs::is_usable_note_category(category)) return store_fs::invalid_category_name();
  QP_TRY_ASSIGN(auto entries, ensure_storage_and_load());
  const size_t pos = store_fs::find_entry(entries, id);
  if (pos == entries.size()) return AppError::note_not_found(id);
  NoteMetadata& entry = entries[pos];
  // Going on would search for a free name next to the note's own file.
  if (entry.category == category) return entry;
  if (!core::is_normal_component(entry.file_name)) return store_fs::unsafe_name(entry.file_name);

  const fs::path new_path = note_path_in_category(entry.file_name, category);
  QP_TRY(store_fs::create_dirs(new_path.parent_path()));
  QP_TRY(store_fs::check_entry_inside(notes_dir(), new_path));
  if (store_fs::names_store_file(entry)) {
    const fs::path old_path = note_path_in_category(entry.file_name, entry.category);
    // A missing file does not stop the move; the entry just gets the new category.
    if (path_exists(old_path)) {
      QP_TRY(store_fs::check_entry_inside(notes_dir(), old_path));
      QP_TRY_ASSIGN(const fs::path moved, store_fs::rename_to_free_name(old_path, new_path));
      entry.file_name = path_text(moved.filename());
    }
  }
  entry.category = category;
  QP_TRY(save_metadata(data_dir, entries));
  return entry;
}

}  // namespace services::notes
