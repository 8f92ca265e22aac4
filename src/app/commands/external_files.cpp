/*
 * Reads, stamps and replaces files by path. A save writes a temporary file beside the target,
 * syncs it, renames it over the target and then syncs the folder; until the rename succeeds the
 * old text stays untouched.
 */
#include "app/commands/external_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/ids.hpp"
#include "json_io/atomic.hpp"
#include "services/notes/paths.hpp"

namespace app::commands {

namespace fs = std::filesystem;

core::Result<std::string> read_external_file(const fs::path& path) {
  return services::notes::read_utf8_file(path);
}

core::Result<FileStamp> file_stamp(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return core::AppError::io_errno(errno);
  FileStamp stamp;
  stamp.size = static_cast<std::uintmax_t>(st.st_size);
  if (st.st_mtim.tv_sec >= 0) {
    // 1 s and 500000000 ns give 1500.0. Negative seconds skip this and leave the default 0.
    const double secs = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
    stamp.modified_millis = secs * 1000.0;
  }
  return stamp;
}

core::Result<double> file_modified_millis(const fs::path& path) {
  QP_TRY_ASSIGN(const FileStamp stamp, file_stamp(path));
  return stamp.modified_millis;
}

core::Status save_external_file(const fs::path& path, const std::string& content) {
  std::error_code ec;
  // Write through a symlink to the file it names, so the link survives.
  fs::path target = path;
  if (fs::is_symlink(path, ec)) {
    fs::path resolved = fs::canonical(path, ec);
    if (!ec) target = resolved;
  }
  if (target.has_parent_path()) {
    fs::create_directories(target.parent_path(), ec);
    if (ec) return core::AppError::io(ec);
  }

  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;

  const fs::path tmp = target.parent_path() / ("." + target.filename().string() + "." + core::new_uuid_v4().substr(0, 8) + ".tmp");
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return core::AppError::io_errno(errno);
  auto fail = [&](int err) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return core::AppError::io_errno(err);
  };
  // fchmod is not subject to the umask, so 0664 stays 0664; the mask drops the file type from
  // st_mode.
  if (exists && ::fchmod(fd, existing.st_mode & 07777) != 0) return fail(errno);
  if (int err = json_io::write_all(fd, content)) return fail(err);
  // The content must be on disk before the rename, or a crash could leave the target's name on an
  // incomplete file.
  if (::fsync(fd) != 0) return fail(errno);
  // The descriptor is given up even when close fails, so fail, which closes it again, must not be
  // used from here on.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return core::AppError::io_errno(err);
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return core::AppError::io_errno(err);
  }
  // Makes the rename itself durable; an error here comes after the new text is in place.
  return json_io::sync_parent_dir(target);
}

}  // namespace app::commands
