/*
 * Turns a Markdown file into a new note and writes a note's content back out as a file. Import
 * settles on a title and leaves the storing to create_note(), passing the content on with its
 * heading line still in it. Export reads the note by id before it touches the destination, so an
 * unknown id changes nothing there.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/text.hpp"
#include "json_io/atomic.hpp"
#include "services/notes/note_store.hpp"
#include "services/notes/paths.hpp"
#include "services/notes/store_fs.hpp"

namespace services::notes {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kHeading = "# ";

// The title a first line "# Title" gives, or empty.
std::string first_line_heading(const std::string& content) {
  std::string_view line(content);
  line = line.substr(0, line.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  while (line.starts_with(kByteOrderMark)) line.remove_prefix(kByteOrderMark.size());
  line = core::trim_unicode_start(line);
  // "# Plan" gives "Plan"; "## Plan" and "#Plan" give nothing, as a space must follow the first
  // sign. A blank heading comes back empty, which sends the caller on to the file name.
  if (line.size() > 1 && line.starts_with(kHeading)) return std::string(core::trim_unicode(line.substr(kHeading.size())));
  return {};
}

bool has_markdown_extension(const fs::path& path) {
  // A file called just ".md" has no extension by the rules of std::filesystem and is refused;
  // "Plan.MD" is accepted.
  const std::string ext = path.extension().native();
  return ext.size() == 3 && core::ascii_lower(ext) == ".md";
}

core::Status write_in_place(const fs::path& path, const std::string& bytes) {
  // An existing file is emptied and written through, so it keeps its permissions and links.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return AppError::io_errno(errno);
  if (const int err = json_io::write_all(fd, bytes)) {
    ::close(fd);
    return AppError::io_errno(err);
  }
  // The result of close matters: some file systems report a failed write only here.
  if (::close(fd) != 0) return AppError::io_errno(errno);
  return {};
}

}  // namespace

core::Result<Note> NoteStore::import_markdown_file(const fs::path& source, const std::string& category) const {
  if (!has_markdown_extension(source)) return AppError("unsupportedFile", "只支持导入 .md 文件");
  QP_TRY_ASSIGN(std::string content, read_utf8_file(source));

  std::string title = first_line_heading(content);
  if (title.empty()) {
    const std::string stem = source.stem().native();
    // A file name that is not valid UTF-8 is passed over, and the fixed title below is used.
    if (core::is_valid_utf8(stem)) title = std::string(core::trim_unicode(stem));
  }
  if (title.empty()) title = "导入笔记";
  return create_note(SaveNoteRequest{std::move(title), std::move(content), category});
}

core::Status NoteStore::export_markdown_file(const std::string& id, const fs::path& destination) const {
  QP_TRY_ASSIGN(const Note note, read_note(id));
  if (destination.has_parent_path()) QP_TRY(store_fs::create_dirs(destination.parent_path()));
  return write_in_place(destination, note.content);
}

}  // namespace services::notes
