#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace json_io {

// Writes `record` as two-space-indented JSON plus one line feed so that a
// reader (or the next start after a crash) sees either the whole old file or
// the whole new one: temporary sibling "<name>.tmp", fsync, rename, then
// fsync of the directory. Callers serialise writes to one target.
core::Status write_json_atomic(const std::filesystem::path& target, const nlohmann::ordered_json& record);

// The same, for any record that converts to JSON.
template <class T>
core::Status write_json_atomic(const std::filesystem::path& target, const T& record) {
  return write_json_atomic(target, nlohmann::ordered_json(record));
}

// One version of a file on disk. A replacement through rename gives a new
// inode; a rewrite in place moves the modification time or the size.
struct FileVersion {
  dev_t device = 0;
  ino_t inode = 0;
  std::int64_t size = 0;
  std::int64_t mtime_ns = 0;
  bool operator==(const FileVersion&) const = default;
};

// The version of the file at `path` as it is now; none when it cannot be
// read (missing, not a regular file).
std::optional<FileVersion> file_version(const std::filesystem::path& path);

// The version of whatever `path` names now, or the error of looking ("io",
// carrying its errno: a missing file is told by names_missing_path()).
core::Result<FileVersion> stat_version(const std::filesystem::path& path);

// The same file handling for bytes that are not JSON (note files): the
// target holds either its old bytes or all of `bytes`, never a mixture.
// `written`, when given, receives the version of the file as written, taken
// from the file itself before it replaces the target, so that a later
// change by anyone else can never be mistaken for this write.
core::Status write_bytes_atomic(const std::filesystem::path& target, std::string_view bytes,
                                FileVersion* written = nullptr);

// Writes all of `bytes` to `fd`, retrying interrupted and short writes.
// Returns 0 or the errno of the failure; a write that accepts nothing
// counts as failing (EIO).
int write_all(int fd, std::string_view bytes);

// Flushes the directory holding `path`, making a rename in it durable.
core::Status sync_parent_dir(const std::filesystem::path& path);

// The text layout write_json_atomic uses, without the final line feed.
// Throws nlohmann::json::type_error for text that is not valid UTF-8.
std::string to_pretty_json(const nlohmann::ordered_json& record);

}  // namespace json_io
