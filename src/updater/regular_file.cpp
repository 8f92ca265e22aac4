/*
 * Opens files for reading only once the open descriptor proves to be a regular file, and reads
 * them in pieces. open_regular_file checks the descriptor, not the path, so a change of the name
 * in between cannot alter what is read. read_regular_file collects the chunks under an optional
 * size limit.
 */
#include "updater/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace updater {

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

core::Result<RegularFile> open_regular_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return core::AppError::io_errno(errno);
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    // close may overwrite errno, so it is kept first.
    const int err = errno;
    ::close(fd);
    return core::AppError::io_errno(err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return core::AppError::io_message("not a regular file");
  }
  return RegularFile(fd, static_cast<std::uint64_t>(st.st_size), st.st_dev, st.st_ino);
}

core::Status read_chunks(const RegularFile& file, const std::function<bool(const char*, std::size_t)>& take) {
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(file.fd(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return core::AppError::io_errno(errno);
    }
    // A false from the callback also ends in success, so the caller must remember why it stopped.
    if (n == 0 || !take(buf, static_cast<std::size_t>(n))) return {};
  }
}

core::Result<std::string> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  QP_TRY_ASSIGN(RegularFile file, open_regular_file(path));
  const auto too_large = [] { return core::AppError::io_message("file too large"); };
  if (max_bytes != 0 && file.size() > max_bytes) return too_large();
  std::string bytes;
  bool grew = false;
  QP_TRY(read_chunks(file, [&](const char* data, std::size_t n) {
    // The file may have grown since it was opened.
    grew = max_bytes != 0 && bytes.size() + n > max_bytes;
    if (!grew) bytes.append(data, n);
    return !grew;
  }));
  if (grew) return too_large();
  return bytes;
}

}  // namespace updater
