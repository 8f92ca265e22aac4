#include <array>
#include <iostream>
#include <mutex>

#include "services/notes/config.hpp"
#include "services/notes/location.hpp"
#include "services/notes/note_store.hpp"
#include "services/notes/paths.hpp"
#include "services/notes/store_fs.hpp"

namespace services::notes {

namespace {

// What a data directory consists of, in the order every step handles it.
constexpr std::array<const char*, 4> kStoreItems = {"metadata.json", "notes", "images", "backgrounds"};

// A folder that already holds notes of its own must not be merged with
// ours: the copied index would hide its notes, and a later clean-up of that
// folder could take them along.
bool holds_a_store(const fs::path& dir) {
  const fs::path index = dir / "metadata.json";
  if (path_exists(index)) {
    auto text = read_utf8_file(index);
    if (!text.ok()) return true;
    auto parsed = parse_metadata_file(text.value());
    if (!parsed.ok() ? !text.value().empty() : !parsed.value().notes.empty()) return true;
  }
  return NoteStore::notes_dir_has_md_files(dir);
}

core::Status copy_item(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (fs::is_directory(from, ec)) return copy_dir_recursive(from, to);
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) return AppError::io(ec);
  return {};
}

void remove_old_item(const fs::path& data_dir, const fs::path& item) {
  std::error_code ec;
  const fs::file_status status = fs::status(item, ec);
  const bool is_dir = fs::is_directory(status), is_file = fs::is_regular_file(status);
  if (!is_dir && !is_file) return;
  if (!store_fs::check_entry_inside(data_dir, item).ok()) return;
  // remove_all and remove act on a link itself, never on what it names.
  if (is_dir) fs::remove_all(item, ec);
  else fs::remove(item, ec);
  if (ec) {
    std::cerr << (is_dir ? "data migrated, but failed to clean up old directory "
                         : "data migrated, but failed to clean up old file ")
              << path_text(item) << ": " << AppError::io(ec).message << "\n";
  }
}

}  // namespace

core::Result<NoteStore> NoteStore::migrate_data_to(const fs::path& new_data_dir) const {
  // A directory the environment names is the one every later opening of the
  // store takes again: moved out, the notes would be read from neither place.
  if (const auto fixed = data_dir_from_environment();
      fixed && paths_equal(canonical_for_compare(*fixed), canonical_for_compare(data_dir))) {
    return AppError("dataDirFromEnvironment", std::string("数据目录由环境变量 ") + kDataDirVariable +
                                                  " 指定，不能在设置中迁移")
        .with_detail("variable", kDataDirVariable);
  }
  QP_TRY(is_safe_data_dir(new_data_dir));
  const fs::path target = canonical_for_compare(new_data_dir);
  const fs::path current = canonical_for_compare(data_dir);
  if (paths_equal(target, current)) return *this;
  if (path_starts_with(target, current)) {
    return AppError("unsafePath", "新数据目录不能位于当前数据目录内部，请选择其他位置");
  }
  if (holds_a_store(new_data_dir)) {
    return AppError("unsafePath", "新数据目录中已有笔记数据，请选择一个空文件夹");
  }
  QP_TRY(store_fs::create_dirs(new_data_dir));

  for (const char* item : kStoreItems) {
    const fs::path from = data_dir / item;
    if (path_exists(from)) QP_TRY(copy_item(from, new_data_dir / item));
  }

  const NoteStore next{config_dir, new_data_dir};
  {
    // One read-change-write of "config.json": no save may land in between.
    std::lock_guard lock(config_file_mutex());
    QP_TRY_ASSIGN(AppConfig config, next.load_config());
    config.background_image_path = remap_path_prefix(config.background_image_path, data_dir, new_data_dir);
    config.data_dir = path_text(new_data_dir);
    QP_TRY(next.save_config(std::move(config)));
  }

  for (const char* item : kStoreItems) remove_old_item(data_dir, data_dir / item);
  return next;
}

}  // namespace services::notes
