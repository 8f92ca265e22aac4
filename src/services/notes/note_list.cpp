#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "services/notes/note_store.hpp"
#include "services/notes/paths.hpp"
#include "services/notes/store_fs.hpp"

namespace services::notes {

namespace {

using store_fs::names_store_file;

constexpr std::int64_t kNanos = 1'000'000'000;

// A directory as one look found it. Adding, removing or renaming an entry
// changes its modification time, a change of who may enter it its change
// time, another directory put in its place its inode; a directory that
// could not be looked at is "not found" until it can.
struct DirVersion {
  bool found = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;
  bool operator==(const DirVersion&) const = default;
};

std::int64_t nanos_of(const timespec& t) { return std::int64_t{t.tv_sec} * kNanos + t.tv_nsec; }

DirVersion dir_version(const fs::path& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) return {};
  return {true, st.st_dev, st.st_ino, nanos_of(st.st_mtim), nanos_of(st.st_ctim)};
}

// Whether a later change to the directory is sure to show in its times. A
// change within the same tick of the file system's clock leaves them as
// they are, so a version is trusted only once it is older than any tick: a
// few milliseconds, or seconds where the times are whole seconds (file
// systems that keep no finer times).
bool settled(const DirVersion& v, std::int64_t now_ns) {
  if (!v.found) return true;
  const std::int64_t tick = v.mtime_ns % kNanos == 0 || v.ctime_ns % kNanos == 0 ? 3 * kNanos : kNanos / 20;
  return std::max(v.mtime_ns, v.ctime_ns) + tick < now_ns;
}

// The names in one directory. A link is there only while what it points to
// is, which its directory's times do not tell: links are looked at again on
// each list, as is every file of a directory that could not be read.
struct DirNames {
  bool read = false;
  std::unordered_set<std::string> plain;
  std::unordered_set<std::string> links;
};

DirNames read_names(const fs::path& dir) {
  DirNames out;
  // Names read from a directory that may not be entered are not files one
  // can open.
  if (::faccessat(AT_FDCWD, dir.c_str(), X_OK, AT_EACCESS) != 0) return out;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return out;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(d);
    if (!e) break;
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    bool link = e->d_type == DT_LNK;
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      link = ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode);
    }
    (link ? out.links : out.plain).emplace(name);
  }
  out.read = errno == 0;
  ::closedir(d);
  return out;
}

// The last list made, and what it was made from: the index's entries (the
// same object while the index file is unchanged) and each directory they
// name, and the entries whose files had to be looked at one by one, with
// what was found. Held between calls: a few pointers per note.
struct Made {
  fs::path notes_dir;
  std::vector<std::pair<std::string, DirVersion>> dirs;
  bool settled = false;
  std::vector<std::pair<const NoteMetadata*, bool>> looked_at;
  std::shared_ptr<const NoteList> list;
};

std::mutex made_mu;
Made made;  // guarded by made_mu

std::vector<std::string> categories_named(const std::vector<NoteMetadata>& entries) {
  std::unordered_set<std::string_view> seen{std::string_view{}};
  std::vector<std::string> out{std::string{}};
  for (const auto& entry : entries) {
    if (names_store_file(entry) && seen.insert(entry.category).second) out.push_back(entry.category);
  }
  return out;
}

}  // namespace

core::Result<std::shared_ptr<const NoteList>> NoteStore::read_list() const {
  QP_TRY_ASSIGN(auto index, ensure_storage_and_read());
  const fs::path notes = notes_dir();

  std::vector<std::pair<std::string, DirVersion>> dirs;
  {
    std::lock_guard lock(made_mu);
    if (made.list && made.list->index == index && made.notes_dir == notes) dirs = made.dirs;
  }
  if (dirs.empty()) {
    for (auto& category : categories_named(*index)) dirs.emplace_back(std::move(category), DirVersion{});
  }
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  bool all_settled = true;
  for (auto& [category, version] : dirs) {
    version = dir_version(category.empty() ? notes : notes / category);
    all_settled = all_settled && settled(version, nanos_of(now));
  }
  {
    std::unique_lock lock(made_mu);
    if (made.settled && made.list && made.list->index == index && made.notes_dir == notes && made.dirs == dirs) {
      const Made kept = made;
      lock.unlock();
      bool same = true;
      for (const auto& [entry, there] : kept.looked_at) {
        same = same && path_exists(note_path_in_category(entry->file_name, entry->category)) == there;
      }
      if (same) return kept.list;
    }
  }

  // Versions are taken before the names are read: a change in between is
  // in these names and shows as a new version next time.
  std::unordered_map<std::string_view, DirNames> names;
  for (const auto& [category, version] : dirs) {
    if (version.found) names.emplace(category, read_names(category.empty() ? notes : notes / category));
  }
  std::vector<std::pair<const NoteMetadata*, bool>> looked_at;
  auto list = std::make_shared<NoteList>();
  list->index = index;
  list->notes.reserve(index->size());
  for (const auto& entry : *index) {
    if (!names_store_file(entry)) continue;
    const auto dir = names.find(entry.category);
    if (dir == names.end()) continue;
    bool there = false;
    if (dir->second.read && dir->second.plain.contains(entry.file_name)) {
      there = true;
    } else if (!dir->second.read || dir->second.links.contains(entry.file_name)) {
      there = path_exists(note_path_in_category(entry.file_name, entry.category));
      looked_at.emplace_back(&entry, there);
    }
    if (there) list->notes.push_back(&entry);
  }
  std::stable_sort(list->notes.begin(), list->notes.end(),
                   [](const NoteMetadata* a, const NoteMetadata* b) { return a->updated_at > b->updated_at; });

  std::shared_ptr<const NoteList> shared = std::move(list);
  std::lock_guard lock(made_mu);
  made = Made{notes, std::move(dirs), all_settled, std::move(looked_at), shared};
  return shared;
}

}  // namespace services::notes
