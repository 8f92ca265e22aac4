#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace app::commands {

// Outside Markdown files opened in the main window; the note store is not
// involved.
core::Result<std::string> read_external_file(const std::filesystem::path& path);
// What tells an editor that another program wrote the file: the
// modification time in milliseconds since 1970 with the sub-millisecond
// fraction kept (0 before 1970), and the size, which also moves when a write
// lands within the clock's resolution.
struct FileStamp {
  double modified_millis = 0;
  std::uintmax_t size = 0;
};
core::Result<FileStamp> file_stamp(const std::filesystem::path& path);
core::Result<double> file_modified_millis(const std::filesystem::path& path);
// Replaces the file's content in one step: a crash leaves the old or the new
// text, never a truncated file. Permission bits are kept and a symlink is
// written through to the file it names.
core::Status save_external_file(const std::filesystem::path& path, const std::string& content);

}  // namespace app::commands
