// Loading and saving "config.json", with the one-time repairs a load does:
// adopting the configuration of an older installation and following the
// data directory when it has moved.

#include <cstdio>
#include <string>
#include <vector>

#include "core/path_safety.hpp"
#include "json_io/atomic.hpp"
#include "services/notes/config.hpp"
#include "services/notes/legacy.hpp"
#include "services/notes/location.hpp"
#include "services/notes/note_store.hpp"
#include "services/notes/paths.hpp"
#include "services/notes/store_fs.hpp"

namespace services::notes {

namespace {

using store_fs::create_dirs;

constexpr const char* kShortcutMarker = ".macos-shortcut-default-v3";

void log_line(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

std::uint32_t clamp_tab_indent(std::uint32_t size) { return size < 1 ? 1 : size > 8 ? 8 : size; }

// Moves one item of a data directory to the same name in another. Both
// places must resolve inside their directories: a link planted as the item
// must not make the move, or the removal after a copy, reach elsewhere.
core::Status move_item(const fs::path& from_dir, const fs::path& to_dir, const std::string& name) {
  const fs::path source = from_dir / name, target = to_dir / name;
  if (!core::is_proper_descendant(from_dir, source)) {
    return core::AppError("unsafePath", path_text(source) + " resolves outside " + path_text(from_dir));
  }
  if (!core::is_proper_descendant(to_dir, target)) {
    return core::AppError("unsafePath", path_text(target) + " resolves outside " + path_text(to_dir));
  }
  return move_path(source, target);
}

// Moves each item that the source has and the target lacks; a failure is
// logged and the next item tried.
void move_items(const fs::path& from_dir, const fs::path& to_dir, std::initializer_list<const char*> names,
                const std::string& lead) {
  for (const char* name : names) {
    if (!path_exists(from_dir / name) || path_exists(to_dir / name)) continue;
    if (auto moved = move_item(from_dir, to_dir, name); !moved.ok()) {
      log_line(lead + name + " from " + path_text(from_dir) + " to " + path_text(to_dir) + ": " +
               moved.error().message);
    }
  }
}

// A new data directory "holds nothing" when all it has is a configuration
// file and the shortcut marker, which may live there when it doubles as
// the configuration directory.
bool empty_for_relocation(const fs::path& dir) {
  if (!path_exists(dir)) return true;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    const std::string name = it->path().filename().native();
    if (name != "config.json" && name != kShortcutMarker) return false;
  }
  return !ec;
}

// Adopts the configuration of the first legacy folder that has one. Gives
// false when there is none.
core::Result<bool> import_legacy_config(const NoteStore& store) {
  for (const fs::path& legacy : known_data_migration_candidates()) {
    const fs::path legacy_config = legacy / "config.json";
    if (!path_exists(legacy_config)) continue;
    log_line("migrating config from " + path_text(legacy) + " to " + path_text(store.config_dir));
    QP_TRY_ASSIGN(std::string text, read_utf8_file(legacy_config));
    QP_TRY_ASSIGN(AppConfig config, read_app_config(text));

    fs::path target = legacy;
    if (config.notes_dir) {
      const fs::path notes_dir(*config.notes_dir);
      target = data_dir_from_notes_dir(notes_dir);
      // The notes lay directly in the folder that is now the data directory.
      if (paths_equal(target, notes_dir)) rescue_loose_legacy_notes(legacy, target);
    }
    if (!paths_equal(target, legacy)) {
      move_items(legacy, target, {"metadata.json", "images", "backgrounds"}, "failed to migrate legacy ");
    }
    config.background_image_path = remap_path_prefix(config.background_image_path, legacy, target);
    config.data_dir = path_text(target);
    config.notes_dir.reset();
    config.last_known_base_dir.reset();

    QP_TRY(create_dirs(store.config_dir));
    QP_TRY(json_io::write_json_atomic(store.config_path(), config_to_json(config)));

    if (path_exists(legacy / kShortcutMarker)) {
      const fs::path marker = store.config_dir / kShortcutMarker;
      std::error_code ec;
      // Never write through a link planted under the marker's name.
      if (!fs::is_symlink(fs::symlink_status(marker, ec))) {
        fs::copy_file(legacy / kShortcutMarker, marker, fs::copy_options::overwrite_existing, ec);
      }
    }
    return true;
  }
  return false;
}

core::Result<AppConfig> save_locked(const NoteStore& store, AppConfig config) {
  QP_TRY(create_dirs(store.config_dir));
  config.data_dir = path_text(store.data_dir);
  config.tab_indent_size = clamp_tab_indent(config.tab_indent_size);
  QP_TRY(is_safe_data_dir(store.data_dir));
  QP_TRY(create_dirs(store.notes_dir()));
  QP_TRY(json_io::write_json_atomic(store.config_path(), config_to_json(config)));
  return config;
}

core::Result<AppConfig> load_locked(const NoteStore& store) {
  QP_TRY(create_dirs(store.config_dir));
  if (!path_exists(store.config_path())) {
    QP_TRY(import_legacy_config(store));
  }
  if (!path_exists(store.config_path())) {
    return save_locked(store, AppConfig{});
  }

  QP_TRY_ASSIGN(const std::string text, read_utf8_file(store.config_path()));
  QP_TRY_ASSIGN(AppConfig config, read_app_config(text));

  if (config.data_dir) {
    const fs::path old_dir(*config.data_dir);
    const fs::path& new_dir = store.data_dir;
    if (!paths_equal(canonical_for_compare(old_dir), canonical_for_compare(new_dir)) && path_exists(old_dir) &&
        empty_for_relocation(new_dir)) {
      log_line("data dir relocated, migrating from " + path_text(old_dir) + " to " + path_text(new_dir));
      move_items(old_dir, new_dir, {"metadata.json", "notes", "images", "backgrounds"}, "failed to migrate ");
      config.background_image_path = remap_path_prefix(config.background_image_path, old_dir, new_dir);
    }
  }

  config.data_dir = path_text(store.data_dir);
  config.tab_indent_size = clamp_tab_indent(config.tab_indent_size);
  // Unchanged bytes are not rewritten: every command loads, and a rewrite
  // costs two flushes to disk.
  if (config_file_text(config) != text) {
    QP_TRY(json_io::write_json_atomic(store.config_path(), config_to_json(config)));
  }
  QP_TRY(create_dirs(store.notes_dir()));
  return config;
}

}  // namespace

core::Result<AppConfig> NoteStore::load_config() const {
  std::lock_guard lock(config_file_mutex());
  return load_locked(*this);
}

core::Result<AppConfig> NoteStore::save_config(AppConfig config) const {
  std::lock_guard lock(config_file_mutex());
  return save_locked(*this, std::move(config));
}

}  // namespace services::notes
