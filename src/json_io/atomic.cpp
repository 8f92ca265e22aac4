/*
 * Replaces files whole: both writers fill a temporary sibling of the target, and commit_temporary
 * flushes it, renames it into place and flushes the directory. An error before the rename leaves
 * the target as it was, and the temporary file stays until the next write to that target removes
 * it. An error from the last directory flush comes when the new content is already in place.
 */
#include "json_io/atomic.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/text.hpp"

namespace json_io {

namespace fs = std::filesystem;

namespace {

// Closes the descriptor on every early return of the writers.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { if (fd_ >= 0) ::close(fd_); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { int f = fd_; fd_ = -1; return f; }
 private:
  int fd_;
};

// In the target's own directory, because rename() cannot cross file systems: "a.json" is written
// as "a.json.tmp".
fs::path temporary_path(const fs::path& target) {
  std::string name = target.filename().string();
  if (name.empty() || !core::is_valid_utf8(name)) name = "state.json";
  return target.parent_path() / (name + ".tmp");
}

// Steps shared by both writers: parent directories, then a fresh temporary
// file. A leftover temporary file is replaced, never followed: removing the
// name first and creating it exclusively means a symlink planted there
// cannot redirect the write.
core::Status open_temporary(const fs::path& target, const fs::path& tmp, int& fd_out) {
  const fs::path parent = target.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return core::AppError::io(ec);
  }
  if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) return core::AppError::io_errno(errno);
  // The umask narrows 0666, and after the rename the target has this file's mode.
  fd_out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd_out < 0) return core::AppError::io_errno(errno);
  return {};
}

FileVersion version_of(const struct stat& st) {
  // Seconds and nanoseconds become one number: 2 s and 5 ns give 2,000,000,005.
  return FileVersion{st.st_dev, st.st_ino, static_cast<std::int64_t>(st.st_size),
                     static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// Flush, close, rename over the target, flush the directory.
core::Status commit_temporary(Fd& fd, const fs::path& tmp, const fs::path& target,
                              FileVersion* written = nullptr) {
  // The data must reach the disk before the new name does, or a crash could leave the target's
  // name on an incomplete file.
  if (::fsync(fd.get()) != 0) return core::AppError::io_errno(errno);
  // Taken after the last write, so size and modification time are final; the rename then keeps
  // device and inode.
  if (written) {
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return core::AppError::io_errno(errno);
    *written = version_of(st);
  }
  // Closed by hand because close() can report a write error. release() comes first so that the
  // destructor does not close the same number again.
  if (::close(fd.release()) != 0) return core::AppError::io_errno(errno);
  if (::rename(tmp.c_str(), target.c_str()) != 0) return core::AppError::io_errno(errno);
  return sync_parent_dir(target);
}

}  // namespace

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    // After a short write only the rest is offered again: of 10 bytes with 4 accepted, 6 remain.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

std::string to_pretty_json(const nlohmann::ordered_json& record) {
  return record.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
}

core::Status write_json_atomic(const fs::path& target, const nlohmann::ordered_json& record) {
  const fs::path tmp = temporary_path(target);
  int raw_fd = -1;
  QP_TRY(open_temporary(target, tmp, raw_fd));
  Fd fd(raw_fd);

  std::string text;
  // Text that is not valid UTF-8 throws here, before the commit, so the target keeps its old
  // content.
  try {
    text = to_pretty_json(record);
  } catch (const nlohmann::json::exception& e) {
    return core::AppError::json(e.what());
  }
  if (int err = write_all(fd.get(), text)) {
    return core::AppError::json(core::os_error_text(err));
  }
  if (int err = write_all(fd.get(), "\n")) return core::AppError::io_errno(err);
  return commit_temporary(fd, tmp, target);
}

std::optional<FileVersion> file_version(const fs::path& path) {
  struct stat st;
  // stat() follows symlinks, so a link to a regular file gives the version of the file it points
  // at.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return version_of(st);
}

core::Result<FileVersion> stat_version(const fs::path& path) {
  struct stat st;
  // Unlike file_version, this accepts a directory or other kind of file too, and keeps the errno.
  if (::stat(path.c_str(), &st) != 0) return core::AppError::io_errno(errno);
  return version_of(st);
}

core::Status write_bytes_atomic(const fs::path& target, std::string_view bytes, FileVersion* written) {
  const fs::path tmp = temporary_path(target);
  int raw_fd = -1;
  QP_TRY(open_temporary(target, tmp, raw_fd));
  Fd fd(raw_fd);
  if (int err = write_all(fd.get(), bytes)) return core::AppError::io_errno(err);
  return commit_temporary(fd, tmp, target, written);
}

core::Status sync_parent_dir(const fs::path& path) {
  const fs::path parent = path.parent_path();
  if (parent.empty()) return {};
  Fd fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return core::AppError::io_errno(errno);
  if (::fsync(fd.get()) != 0) return core::AppError::io_errno(errno);
  return {};
}

}  // namespace json_io
