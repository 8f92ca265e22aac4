/*
 * Compares, rewrites, copies, moves and reads paths for the note store. The textual functions
 * split a path with components() and compare or rebuild the pieces without touching the disk;
 * canonical_for_compare and paths_refer_to_same_entry also resolve links through the file system.
 * Copying and moving stop at the first error and leave what was already written in place, while
 * the yes-or-no checks turn an error into false. No state is kept between calls.
 */
#include "services/notes/paths.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <utility>

#include "core/path_safety.hpp"
#include "core/text.hpp"
#include "services/notes/note_store.hpp"

namespace services::notes {

namespace {

// The path's components: the root first when it has one, then the names;
// empty steps and "." steps other than a leading one are dropped.
std::vector<std::string> components(const fs::path& p) {
  // "/a//b/./" gives "/", "a", "b", while "./a" keeps its first ".". A ".." stays as a name, since
  // dropping it with the name before it could be wrong when that name is a link.
  const std::string& s = p.native();
  std::vector<std::string> out;
  std::size_t i = 0;
  if (!s.empty() && s[0] == '/') {
    out.emplace_back("/");
    i = 1;
  }
  while (i <= s.size()) {
    std::size_t j = s.find('/', i);
    if (j == std::string::npos) j = s.size();
    std::string part = s.substr(i, j - i);
    const bool leading = out.empty();
    if (!part.empty() && (part != "." || leading)) out.push_back(std::move(part));
    i = j + 1;
  }
  return out;
}

fs::path from_components(const std::vector<std::string>& parts, std::size_t count) {
  fs::path out;
  for (std::size_t k = 0; k < count; ++k) out /= parts[k];
  return out;
}

core::AppError copy_into_itself() { return core::AppError("unsafePath", "目标目录不能位于源目录内部"); }

bool dir_has_md_in(const fs::path& dir, std::set<std::pair<dev_t, ino_t>>& visited) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return false;
  // A directory reached a second time (a link cycle, or two links to one
  // place) has nothing new to offer.
  if (!visited.emplace(st.st_dev, st.st_ino).second) return false;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    std::error_code type_ec;
    // Following links, this tells a folder from a file before the extension is looked at, so a
    // folder called "x.md" is searched and does not count as a note itself.
    if (fs::is_directory(it->path(), type_ec)) {
      if (dir_has_md_in(it->path(), visited)) return true;
    } else if (it->path().extension() == ".md") {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string path_text(const fs::path& p) { return core::to_lossy_utf8(p.native()); }

bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

bool paths_equal(const fs::path& a, const fs::path& b) { return components(a) == components(b); }

bool path_starts_with(const fs::path& path, const fs::path& prefix) {
  const auto p = components(path), q = components(prefix);
  if (q.size() > p.size()) return false;
  for (std::size_t k = 0; k < q.size(); ++k) {
    if (p[k] != q[k]) return false;
  }
  return true;
}

std::string last_component(const fs::path& p) {
  const auto parts = components(p);
  if (parts.empty()) return {};
  const std::string& last = parts.back();
  if (last == "/" || last == "." || last == "..") return {};
  return last;
}

std::optional<fs::path> parent_of(const fs::path& p) {
  const auto parts = components(p);
  if (parts.empty() || parts.back() == "/") return std::nullopt;
  // A single relative name such as "a" gives an empty path, not nullopt, so callers that go on to
  // use the parent must check for both.
  return from_components(parts, parts.size() - 1);
}

std::string strip_verbatim(std::string text) {
  static const std::string kVerbatim = "\\\\?\\";
  static const std::string kUnc = "UNC\\";
  // "\\?\C:\x" becomes "C:\x", and "\\?\UNC\server\share" becomes "\\server\share".
  if (text.rfind(kVerbatim, 0) != 0) return text;
  std::string rest = text.substr(kVerbatim.size());
  if (rest.rfind(kUnc, 0) == 0) return "\\\\" + rest.substr(kUnc.size());
  return rest;
}

fs::path canonical_for_compare(const fs::path& p) {
  std::error_code ec;
  fs::path canonical = fs::canonical(p, ec);
  if (!ec) return fs::path(strip_verbatim(canonical.native()));
  const std::string name = last_component(p);
  // With the last name not on disk yet, links in its parent are still resolved. A path ending in
  // ".." has no ordinary name to put back and falls through to the text as given.
  if (const auto parent = parent_of(p); parent && !name.empty()) {
    fs::path canonical_parent = fs::canonical(*parent, ec);
    if (!ec) return fs::path(strip_verbatim(canonical_parent.native())) / name;
  }
  return p;
}

bool paths_refer_to_same_entry(const fs::path& a, const fs::path& b) {
  if (paths_equal(a, b)) return true;
  std::error_code ec_a, ec_b;
  const fs::path ca = fs::canonical(a, ec_a);
  const fs::path cb = fs::canonical(b, ec_b);
  // A missing path can only match by its text, checked above. Hard links to one file keep separate
  // canonical paths and so count as two entries. update_note relies on this answer to avoid
  // discarding the file it has just written under another spelling.
  if (ec_a || ec_b) return false;
  return paths_equal(ca, cb);
}

std::string remap_path_prefix(const std::string& stored, const fs::path& old_dir, const fs::path& new_dir) {
  if (stored.empty()) return {};
  const fs::path path(stored);
  if (!path_starts_with(path, old_dir)) return stored;
  const auto parts = components(path);
  fs::path out = new_dir;
  // Skips as many components as old_dir has: "/old/notes/a.md" moved from "/old" to "/new" skips
  // "/" and "old" and gives "/new/notes/a.md". A path equal to old_dir gives new_dir itself.
  for (std::size_t k = components(old_dir).size(); k < parts.size(); ++k) out /= parts[k];
  return path_text(out);
}

core::Status copy_dir_recursive(const fs::path& source, const fs::path& destination) {
  // Both checks come before anything is created, so a refused copy leaves no new directory behind.
  if (path_starts_with(destination, source) && !paths_equal(destination, source)) return copy_into_itself();
  // The same through links: a destination that resolves into the source
  // would appear in the listing being copied and be copied again, deeper
  // each time.
  if (core::is_proper_descendant(source, destination)) return copy_into_itself();
  std::error_code ec;
  fs::create_directories(destination, ec);
  if (ec) return core::AppError::io(ec);
  fs::directory_iterator it(source, ec);
  if (ec) return core::AppError::io(ec);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return core::AppError::io(ec);
    const fs::path target = destination / it->path().filename();
    // The entry's own type is asked for, without following a link, so a link to a directory
    // reaches copy_file, which refuses directories.
    const fs::file_status own = it->symlink_status(ec);
    if (ec) return core::AppError::io(ec);
    if (fs::is_directory(own)) {
      QP_TRY(copy_dir_recursive(it->path(), target));
      continue;
    }
    fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, ec);
    if (ec) return core::AppError::io(ec);
  }
  // A failed increment turns the iterator into the end iterator, which leaves the loop before the
  // check inside it can run. Without this check a listing cut short would pass for a complete
  // copy, and move_path would then remove the source.
  if (ec) return core::AppError::io(ec);
  return {};
}

core::Status move_path(const fs::path& source, const fs::path& destination) {
  std::error_code ec;
  auto create_parent = [&]() -> core::Status {
    if (const auto parent = parent_of(destination); parent && !parent->empty()) {
      fs::create_directories(*parent, ec);
      if (ec) return core::AppError::io(ec);
    }
    return {};
  };
  if (fs::is_directory(source, ec)) {
    // Any failed rename leads to the copy, not just one across file systems. A destination that
    // already holds files, for example, makes the rename fail; the copy then merges into it and
    // overwrites files of the same name.
    fs::rename(source, destination, ec);
    if (!ec) return {};
    QP_TRY(create_parent());
    QP_TRY(copy_dir_recursive(source, destination));
    // The source goes only after the whole tree has been copied; a copy that fails midway returns
    // above with the source untouched.
    fs::remove_all(source, ec);
    if (ec) return core::AppError::io(ec);
    return {};
  }
  // Unlike a directory, a file has its parent made first, so a missing folder does not turn a
  // plain rename into a copy.
  QP_TRY(create_parent());
  fs::rename(source, destination, ec);
  if (!ec) return {};
  fs::copy_file(source, destination, fs::copy_options::overwrite_existing, ec);
  if (ec) return core::AppError::io(ec);
  fs::remove(source, ec);
  if (ec) return core::AppError::io(ec);
  return {};
}

std::vector<fs::path> known_data_migration_candidates() {
  auto valid_env = [](const char* name) -> std::optional<fs::path> {
    const char* value = std::getenv(name);
    // An empty value would put the legacy folders under the working
    // directory; it names no home at all.
    if (!value || !*value || !core::is_valid_utf8(value)) return std::nullopt;
    return fs::path(value);
  };
  std::vector<fs::path> out;
  if (const auto home = valid_env("HOME")) {
    out.push_back(*home / "Documents" / "青简");
    out.push_back(*home / "Library" / "Application Support" / "青简");
  }
  if (const auto profile = valid_env("USERPROFILE")) out.push_back(*profile / "Documents" / "青简");
  return out;
}

bool dir_has_md(const fs::path& dir) {
  std::set<std::pair<dev_t, ino_t>> visited;
  return dir_has_md_in(dir, visited);
}

bool NoteStore::notes_dir_has_md_files(const fs::path& data_dir) { return dir_has_md(data_dir / "notes"); }

core::Result<std::string> read_file_bytes(const fs::path& path) {
  // Opening a directory for reading succeeds on Linux; it is the first read that fails and gives
  // the error.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return core::AppError::io_errno(errno);
  std::string bytes;
  char buf[16384];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first because close may overwrite errno.
      const int err = errno;
      ::close(fd);
      return core::AppError::io_errno(err);
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

core::Result<std::string> read_utf8_file(const fs::path& path) {
  QP_TRY_ASSIGN(std::string bytes, read_file_bytes(path));
  // Checked on the whole file, since a character may be split between two reads.
  if (!core::is_valid_utf8(bytes)) return core::AppError::io_message("stream did not contain valid UTF-8");
  return bytes;
}

fs::path data_dir_from_notes_dir(const fs::path& notes_dir) {
  // "/x/notes" and "/x/notes/" both give "/x"; a folder with another last name is taken as the
  // data directory itself.
  if (last_component(notes_dir) == "notes") {
    if (auto parent = parent_of(notes_dir)) return *parent;
  }
  return notes_dir;
}

}  // namespace services::notes
