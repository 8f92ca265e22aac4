#include <sys/stat.h>

#include <cerrno>
#include <iostream>
#include <mutex>
#include <unordered_set>

#include "core/ids.hpp"
#include "core/path_safety.hpp"
#include "core/text.hpp"
#include "services/notes/index_cache.hpp"
#include "services/notes/note_store.hpp"
#include "services/notes/paths.hpp"
#include "services/notes/store_fs.hpp"

namespace services::notes {

namespace {

constexpr std::string_view kHeading = "# ";

// The text of the first first-level heading line, trimmed; empty without one.
std::string heading_title(const std::string& content) {
  size_t start = 0;
  for (;;) {
    const size_t nl = content.find('\n', start);
    std::string_view line(content.data() + start, (nl == std::string::npos ? content.size() : nl) - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view trimmed = core::trim_unicode(line);
    if (trimmed.size() > 1 && trimmed.starts_with(kHeading)) {
      return std::string(core::trim_unicode(trimmed.substr(kHeading.size())));
    }
    if (nl == std::string::npos) return {};
    start = nl + 1;
  }
}

// "x_My_Note" gives "My Note": the words a file name carries after its id.
std::string stem_title(const std::string& stem) {
  const size_t sep = stem.find('_');
  if (sep == std::string::npos) return {};
  std::string title = stem.substr(sep + 1);
  for (char& c : title) {
    if (c == '_') c = ' ';
  }
  return title;
}

core::Timestamp modification_time(const fs::path& p) {
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0) return core::now_utc();
  return core::Timestamp{std::chrono::seconds{st.st_mtim.tv_sec} + std::chrono::nanoseconds{st.st_mtim.tv_nsec}};
}

// "metadata.corrupt-YYYYMMDDhhmmss.json", moved aside without replacing an
// earlier backup: a later second is taken when this one is already used.
core::Status back_up_corrupt_index(const fs::path& data_dir, const fs::path& index) {
  core::Timestamp when = core::now_utc();
  for (int attempt = 0;; ++attempt) {
    const fs::path backup = data_dir / ("metadata.corrupt-" + core::format_compact_utc(when) + ".json");
    const int err = store_fs::rename_no_replace_errno(index, backup);
    if (err == 0) return {};
    if (err != EEXIST || attempt >= 120) return core::AppError::io_errno(err);
    when += std::chrono::seconds{1};
  }
}

// Every write of the index, and the look that decides whether a rebuild may
// still be written, happen under this lock. The list is read on a worker and
// may rebuild a missing index there while the main thread saves one.
std::mutex& index_write_mutex() {
  static std::mutex m;
  return m;
}

// The index's entries and the version of the file they were read from or
// written as.
struct ReadIndex {
  index_cache::Entries entries;
  std::optional<json_io::FileVersion> version;
};

// Writes the index and keeps its entries as that version; the caller holds
// index_write_mutex.
core::Result<ReadIndex> write_index_locked(const fs::path& data_dir, std::vector<NoteMetadata> entries) {
  QP_TRY(store_fs::create_dirs(data_dir));
  QP_TRY_ASSIGN(std::string text, metadata_file_text(entries));
  text += '\n';
  const fs::path index = data_dir / "metadata.json";
  json_io::FileVersion written;
  QP_TRY(store_fs::write_file(index, text, &written));
  auto kept = std::make_shared<const std::vector<NoteMetadata>>(std::move(entries));
  index_cache::remember(index, written, kept);
  return ReadIndex{std::move(kept), written};
}

// Scans the note files and saves what it found as the index, but only while
// the index is still as it was when the rebuild was decided on (`found`;
// none: no file). A save landing during the scan (a note created on the
// main thread while the list rebuilds on a worker) holds entries the scan
// may have missed, so it wins: the rebuild is dropped and no entries are
// handed back, for the caller to read the index again.
core::Result<ReadIndex> rebuild_unless_changed(const fs::path& data_dir,
                                               const std::optional<json_io::FileVersion>& found) {
  QP_TRY_ASSIGN(auto rebuilt, NoteStore::rebuild_metadata(data_dir));
  std::lock_guard lock(index_write_mutex());
  if (json_io::file_version(data_dir / "metadata.json") != found) return ReadIndex{};
  return write_index_locked(data_dir, std::move(rebuilt));
}

core::Result<ReadIndex> read_index(const fs::path& data_dir) {
  QP_TRY(store_fs::create_dirs(data_dir));
  const fs::path index = data_dir / "metadata.json";
  for (;;) {
    // One look per read: every command reads the index, and each open
    // editor asks for its file's version every second. An index that cannot
    // be looked at is rebuilt, as a missing one is.
    auto looked = json_io::stat_version(index);
    if (!looked.ok()) {
      QP_TRY_ASSIGN(auto rebuilt, rebuild_unless_changed(data_dir, std::nullopt));
      if (rebuilt.entries) return rebuilt;
      continue;
    }
    // Taken before reading: should the file change in between, the entries
    // are kept under the older version and the next call reads it again.
    const std::optional<json_io::FileVersion> version = *looked;
    if (auto kept = index_cache::lookup(index, *version)) return ReadIndex{std::move(kept), version};
    QP_TRY_ASSIGN(std::string text, read_utf8_file(index));
    auto parsed = parse_metadata_file(text);
    if (parsed.ok()) {
      auto entries = std::make_shared<const std::vector<NoteMetadata>>(std::move(parsed.value().notes));
      if (version) index_cache::remember(index, *version, entries);
      return ReadIndex{std::move(entries), version};
    }

    // A damaged index is kept for the user, never silently overwritten: if
    // it cannot be moved aside, the operation stops here.
    auto moved = back_up_corrupt_index(data_dir, index);
    if (!moved.ok()) {
      std::cerr << "failed to back up corrupt metadata " << path_text(index) << ": "
                << moved.error().message << "\n";
      return std::move(moved).error();
    }
  }
}

}  // namespace

core::Status NoteStore::ensure_storage() const {
  QP_TRY(ensure_storage_and_load());
  return {};
}

core::Result<std::vector<NoteMetadata>> NoteStore::ensure_storage_and_load() const {
  QP_TRY_ASSIGN(auto entries, ensure_storage_and_read());
  return *entries;
}

core::Result<std::shared_ptr<const std::vector<NoteMetadata>>> NoteStore::ensure_storage_and_read() const {
  QP_TRY(store_fs::create_dirs(data_dir));
  QP_TRY(load_config());
  QP_TRY(store_fs::create_dirs(notes_dir()));
  for (;;) {
    QP_TRY_ASSIGN(ReadIndex read, read_index(data_dir));
    if (!read.entries->empty() || !notes_dir_has_md_files(data_dir)) return std::move(read.entries);
    QP_TRY_ASSIGN(auto rebuilt, rebuild_unless_changed(data_dir, read.version));
    if (rebuilt.entries) return std::move(rebuilt.entries);
  }
}

core::Result<std::shared_ptr<const std::vector<NoteMetadata>>> NoteStore::read_metadata() const {
  QP_TRY_ASSIGN(ReadIndex read, read_index(data_dir));
  return std::move(read.entries);
}

core::Result<std::vector<NoteMetadata>> NoteStore::load_metadata() const {
  QP_TRY_ASSIGN(auto entries, read_metadata());
  return *entries;
}

core::Status NoteStore::save_metadata(const fs::path& data_dir, std::vector<NoteMetadata> entries) {
  std::lock_guard lock(index_write_mutex());
  QP_TRY(write_index_locked(data_dir, std::move(entries)));
  return {};
}

core::Result<std::vector<NoteMetadata>> NoteStore::rebuild_metadata(const fs::path& data_dir) {
  const fs::path notes = data_dir / "notes";
  QP_TRY(store_fs::create_dirs(notes));
  std::vector<NoteMetadata> entries;
  QP_TRY(scan_dir_for_notes(notes, "", entries));

  std::error_code ec;
  fs::directory_iterator it(notes, ec);
  if (ec) return core::AppError::io(ec);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return core::AppError::io(ec);
    std::error_code type_ec;
    if (!it->is_directory(type_ec)) continue;
    const std::string category = store_fs::entry_name(*it);
    // A directory whose name cannot be a category name is left alone.
    if (!core::is_normal_component(category)) continue;
    QP_TRY(scan_dir_for_notes(it->path(), category, entries));
  }
  if (ec) return core::AppError::io(ec);
  return entries;
}

core::Status NoteStore::scan_dir_for_notes(const fs::path& dir, const std::string& category,
                                           std::vector<NoteMetadata>& into) {
  std::unordered_set<std::string> taken_ids;
  for (const auto& e : into) taken_ids.insert(e.id);

  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return core::AppError::io(ec);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return core::AppError::io(ec);
    const fs::path& path = it->path();
    if (path.extension().native() != ".md") continue;
    std::string file_name = store_fs::entry_name(*it);
    if (!core::is_normal_component(file_name)) continue;
    const std::string stem = file_name.substr(0, file_name.size() - 3);

    // The id is the file name's lead; one that cannot name an image
    // directory, or that an earlier file already holds, is replaced so that
    // no two entries (and no "." or "..") ever share one.
    std::string id = stem.substr(0, stem.find('_'));
    if (!core::is_normal_component(id) || taken_ids.contains(id)) id = core::new_uuid_v4();
    taken_ids.insert(id);

    auto read = read_utf8_file(path);
    std::string content = read.ok() ? std::move(read.value()) : std::string();
    std::string title = heading_title(content);
    if (title.empty()) title = stem_title(stem);

    const core::Timestamp mtime = modification_time(path);
    NoteMetadata entry;
    entry.id = std::move(id);
    entry.title = std::move(title);
    entry.file_name = std::move(file_name);
    entry.category = category;
    entry.created_at = mtime;
    entry.updated_at = mtime;
    entry.word_count = count_words(content);
    entry.preview = preview(content);
    into.push_back(std::move(entry));
  }
  if (ec) return core::AppError::io(ec);
  return {};
}

}  // namespace services::notes
