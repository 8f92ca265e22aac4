/*
 * Gives the note store its file operations and the name tests that go with them. Ids, file names
 * and categories are tested as single path steps, while a whole path is tested against a root
 * directory. Both kinds of rename go through one errno-returning function, and its EEXIST is what
 * drives the search for a free name. The functions that write or rename do not run the name and
 * path tests themselves, so a caller has to run them first.
 */
#include "services/notes/store_fs.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/path_safety.hpp"
#include "core/text.hpp"
#include "json_io/atomic.hpp"
#include "services/notes/paths.hpp"

namespace services::notes::store_fs {

// Bytes that are not valid UTF-8 are lost in the conversion, so the text may not lead back to the
// file; use the entry's own path to open it.
std::string entry_name(const fs::directory_entry& entry) {
  return core::to_lossy_utf8(entry.path().filename().native());
}

core::Status create_dirs(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return core::AppError::io(ec);
  return {};
}

core::Status write_file(const fs::path& p, std::string_view bytes, json_io::FileVersion* written) {
  return json_io::write_bytes_atomic(p, bytes, written);
}

core::AppError unsafe_name(std::string_view name) {
  return core::AppError("unsafePath", "「" + core::to_lossy_utf8(name) + "」不是合法的名称：它必须是单个文件名");
}

core::Status check_entry_inside(const fs::path& root, const fs::path& path) {
  const fs::path name = path.filename();
  // Resolving the parent exposes ".." steps: with root "/d/notes", the path "/d/notes/../x.md"
  // becomes "/d/x.md" and is refused. The root is compared as given.
  const fs::path resolved = core::canonical_for_check(path.parent_path()) / name;
  if (name.empty() || !core::is_normal_component(name.native()) || !core::is_proper_descendant(root, resolved)) {
    return core::AppError("unsafePath", "拒绝操作「" + path_text(path) + "」：路径不在数据目录内");
  }
  return {};
}

int rename_no_replace_errno(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // Only these two errors can mean that the flag is unsupported. Any other, EEXIST included, is
  // the final answer.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without the flag: a hard link cannot replace either, and
  // directories, which cannot be linked, fall back to a checked rename.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return 0;
  }
  if (errno == EEXIST) return EEXIST;
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link also counts as a taken name.
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

core::Status rename_no_replace(const fs::path& from, const fs::path& to) {
  if (int err = rename_no_replace_errno(from, to)) return core::AppError::io_errno(err);
  return {};
}

core::Result<fs::path> rename_to_free_name(const fs::path& from, const fs::path& to) {
  const std::string stem = to.stem().native();
  const std::string ext = to.extension().native();
  fs::path candidate = to;
  for (int n = 2;; ++n) {
    const int err = rename_no_replace_errno(from, candidate);
    if (err == 0) return candidate;
    // For a taken "a.md" the tries are "a.md", "a (2).md", "a (3).md" and so on up to "a
    // (10000).md", after which EEXIST is returned. Any other error ends the search at once, since
    // a new name would not cure it.
    if (err != EEXIST || n > 10000) return core::AppError::io_errno(err);
    candidate = to.parent_path() / (stem + " (" + std::to_string(n) + ")" + ext);
  }
}

bool is_usable_note_category(const std::string& category) {
  return category.empty() || core::is_normal_component(category);
}

core::AppError invalid_category_name() { return core::AppError("categoryNameInvalidChars", "分类名不能包含特殊字符"); }

core::Status check_note_id(const std::string& id) {
  if (!core::is_normal_component(id)) return unsafe_name(id);
  return {};
}

bool names_store_file(const NoteMetadata& entry) {
  return core::is_normal_component(entry.file_name) && is_usable_note_category(entry.category);
}

size_t find_entry(const std::vector<NoteMetadata>& entries, const std::string& id) {
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].id == id) return i;
  }
  // One past the last index, so compare the result with the size before indexing.
  return entries.size();
}

}  // namespace services::notes::store_fs
