/*
 * Puts the embedded web-process extension on disk as a library the engine can load, in a directory
 * that holds nothing else. place_web_extension() checks the directories, writes the file only when
 * the copy there differs, clears out everything else and reads the result back. The file's name
 * comes from its hash, so another build's copy has another name and is removed as a leftover.
 */
#include "framework/web_extension_copy.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace framework {

namespace fs = std::filesystem;

namespace {

core::AppError failure(const fs::path& p, const std::string& what) {
  return core::AppError::io_message(p.string() + ": " + what);
}
core::AppError failure_errno(const fs::path& p, const std::string& what, int err) {
  return failure(p, what + " (" + std::strerror(err) + ")");
}

// A directory of ours that nobody else can write to, made so if missing.
core::Status own_directory(const fs::path& dir) {
  // Makes one level only, so the parent must exist. A directory that is already there keeps its
  // mode and has to pass the checks below.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return failure_errno(dir, "cannot make the directory", errno);
  struct stat st{};
  // lstat() does not follow a symbolic link, so a link to a directory is refused as not being one.
  if (::lstat(dir.c_str(), &st) != 0) return failure_errno(dir, "cannot look at the directory", errno);
  if (!S_ISDIR(st.st_mode)) return failure(dir, "is not a directory");
  if (st.st_uid != ::geteuid()) return failure(dir, "belongs to another user");
  // Write permission for group or others: 0755 passes, 0775 leaves 020 and is refused.
  if ((st.st_mode & 022) != 0) return failure(dir, "others may write to it");
  return {};
}

bool same_content(const fs::path& path, std::string_view bytes) {
  // O_NOFOLLOW makes a link count as different content, and O_NONBLOCK keeps a FIFO of this name
  // from hanging the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st{};
  bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0 &&
              static_cast<std::size_t>(st.st_size) == bytes.size();
  std::vector<char> buf(64 * 1024);
  std::size_t at = 0;
  while (same && at < bytes.size()) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    // An early end, a read error or a file that grew since fstat() all count as different.
    if (n <= 0 || at + static_cast<std::size_t>(n) > bytes.size() ||
        std::memcmp(buf.data(), bytes.data() + at, static_cast<std::size_t>(n)) != 0) {
      same = false;
      break;
    }
    at += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return same && at == bytes.size();
}

core::Status write_new(const fs::path& path, std::string_view bytes) {
  // Written under another name and renamed at the end, so the final name never shows a
  // half-written file. A leftover from an earlier process with the same id is unlinked first,
  // since O_EXCL would fail on it.
  const fs::path tmp = path.string() + ".tmp" + std::to_string(::getpid());
  ::unlink(tmp.c_str());
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return failure_errno(tmp, "cannot create", errno);
  std::size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes sets no errno, so it is reported as an I/O error.
      const int err = n < 0 ? errno : EIO;
      ::close(fd);
      ::unlink(tmp.c_str());
      return failure_errno(tmp, "cannot write", err);
    }
    at += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so this is checked before the rename.
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return failure_errno(tmp, "cannot write", err);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return failure_errno(path, "cannot put in place", err);
  }
  return {};
}

// Everything in the directory but `keep`: the engine loads every library
// it finds there.
core::Status remove_others(const fs::path& dir, const std::string& keep) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return failure_errno(dir, "cannot list", errno);
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != ".." && name != keep) names.push_back(name);
  }
  ::closedir(d);
  for (const auto& name : names) {
    const fs::path p = dir / name;
    // ENOENT is fine: another process may have removed the entry since it was listed.
    if (::unlink(p.c_str()) != 0 && errno != ENOENT) return failure_errno(p, "cannot remove an old copy", errno);
  }
  return {};
}

}  // namespace

fs::path web_extension_directory(const char* runtime_dir, const fs::path& cache_dir, std::string_view identifier) {
  // An unset, empty or relative runtime directory falls back to the cache directory.
  const fs::path base = runtime_dir && runtime_dir[0] == '/' ? fs::path(runtime_dir) : cache_dir;
  return base / std::string(identifier) / "web-extension";
}

std::string web_extension_file_name(std::string_view sha256) {
  return "web-extension-" + std::string(sha256.substr(0, 16)) + ".so";
}

core::Result<fs::path> place_web_extension(const fs::path& dir, const ExtensionFile& file) {
  if (file.bytes.empty() || file.sha256.size() != 64) return failure(dir, "no extension in this build");
  // Parent first, because own_directory() makes a single level.
  QP_TRY(own_directory(dir.parent_path()));
  QP_TRY(own_directory(dir));
  const std::string name = web_extension_file_name(file.sha256);
  const fs::path path = dir / name;
  if (!same_content(path, file.bytes)) QP_TRY(write_new(path, file.bytes));
  QP_TRY(remove_others(dir, name));
  // Checked again after the cleanup, so the directory is returned only if the file in it matches
  // the embedded bytes.
  if (!same_content(path, file.bytes)) return failure(path, "the copy does not read back as written");
  return dir;
}

}  // namespace framework
