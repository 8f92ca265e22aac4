#include <algorithm>
#include <array>
#include <unistd.h>

#include <cerrno>

#include "core/ids.hpp"
#include "core/path_safety.hpp"
#include "core/text.hpp"
#include "services/notes/note_store.hpp"
#include "services/notes/paths.hpp"
#include "services/notes/store_fs.hpp"

namespace services::notes {

namespace {

constexpr std::array<std::string_view, 7> kImageExtensions = {"png", "jpg", "jpeg", "gif", "webp", "bmp", "svg"};

}  // namespace

core::Result<std::string> NoteStore::save_image(const std::string& note_id, const std::string& bytes,
                                                const std::string& extension) const {
  QP_TRY(store_fs::check_note_id(note_id));
  QP_TRY_ASSIGN(auto entries, ensure_storage_and_load());
  // An index equal to the list's size means no entry has this id; leaving here keeps an image
  // folder from being created for an unknown note.
  if (store_fs::find_entry(entries, note_id) == entries.size()) return AppError::note_not_found(note_id);

  // "PNG" is accepted and stored as "png"; since only listed endings pass, no path separator can
  // reach the file name through the extension.
  const std::string ext = core::ascii_lower(extension);
  if (std::find(kImageExtensions.begin(), kImageExtensions.end(), ext) == kImageExtensions.end()) {
    return AppError("unsupportedImageFormat", "不支持的图片格式: " + ext);
  }
  const fs::path dir = images_dir() / note_id;
  QP_TRY(store_fs::create_dirs(dir));
  const std::string file_name = core::new_uuid_v4() + "." + ext;
  QP_TRY(store_fs::check_entry_inside(images_dir(), dir / file_name));
  QP_TRY(store_fs::write_file(dir / file_name, bytes));
  return "images/" + note_id + "/" + file_name;
}

core::Status NoteStore::delete_note_images(const std::string& note_id) const {
  QP_TRY(store_fs::check_note_id(note_id));
  const fs::path dir = images_dir() / note_id;
  // A note that never had images counts as deleted.
  if (!path_exists(dir)) return {};
  QP_TRY(store_fs::check_entry_inside(images_dir(), dir));
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (ec) return AppError::io(ec);
  return {};
}

core::Result<std::vector<std::string>> NoteStore::clean_unused_images(const std::string& note_id,
                                                                      const std::string& content) const {
  std::vector<std::string> removed;
  // Unlike the other two methods, an unusable id gives an empty list here, not an error.
  if (!core::is_normal_component(note_id)) return removed;
  const fs::path dir = images_dir() / note_id;
  if (!path_exists(dir)) return removed;
  // Files are only removed from a directory that really is this note's.
  if (!core::is_proper_descendant(images_dir(), dir)) return store_fs::unsafe_name(note_id);

  const std::string prefix = "images/" + note_id + "/";
  bool any_in_use = false;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return AppError::io(ec);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec)) continue;
    std::string name = store_fs::entry_name(*it);
    // A plain text search: content holding "images/n1/a.png" keeps a.png of note n1, wherever in
    // the text it stands.
    if (content.find(prefix + name) != std::string::npos) {
      any_in_use = true;
      continue;
    }
    if (::unlink(it->path().c_str()) != 0) return AppError::io_errno(errno);
    removed.push_back(std::move(name));
  }
  // A failed increment turns the iterator into the end one, so the loop just stops and the error
  // shows up here.
  if (ec) return AppError::io(ec);
  // Only succeeds when nothing else is left inside.
  if (!any_in_use) ::rmdir(dir.c_str());
  return removed;
}

}  // namespace services::notes
