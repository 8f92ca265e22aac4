/*
 * Moves a path to the desktop's trash through GIO and reports failure as a "trash" error, without
 * falling back to deletion.
 */
#include <gio/gio.h>

#include "services/notes/note_store.hpp"
#include "services/notes/paths.hpp"
#include "services/notes/store_fs.hpp"

namespace services::notes {

core::Status recycle_path(const fs::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  const gboolean ok = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (ok) return {};
  // The message belongs to the GError, so it is copied before g_error_free.
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return core::AppError("trash", "移入回收站失败: " + text).with_detail("path", path_text(path));
}

}  // namespace services::notes
