#include "updater/file_lock.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <thread>

#include "core/app_error.hpp"
#include "core/time.hpp"
#include "json_io/atomic.hpp"

namespace updater::file_lock {

namespace fs = std::filesystem;

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Breaking an abandoned lock and releasing one are each a check followed by
// an unlink. Both run under an advisory lock on the directory, so that two
// waiters that both judged the same file abandoned cannot delete the lock
// the first of them then created, and a release never deletes a file that
// replaced its own. The kernel drops the advisory lock of a killed process.
class DirectoryGuard {
 public:
  explicit DirectoryGuard(const fs::path& lock_path) {
    const fs::path dir = lock_path.has_parent_path() ? lock_path.parent_path() : fs::path(".");
    fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ >= 0) {
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~DirectoryGuard() {
    if (fd_ >= 0) ::close(fd_);  // closing drops the advisory lock
  }
  DirectoryGuard(const DirectoryGuard&) = delete;
  DirectoryGuard& operator=(const DirectoryGuard&) = delete;

 private:
  int fd_ = -1;
};

std::string read_small(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return {};
  char buf[128];
  const ssize_t n = ::read(fd.get(), buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// The holder's process id from "<pid> <time>\n", when the content has one.
std::optional<pid_t> holder_pid(const std::string& content) {
  const auto space = content.find(' ');
  if (space == std::string::npos || space == 0) return std::nullopt;
  long long pid = 0;
  auto [end, ec] = std::from_chars(content.data(), content.data() + space, pid);
  if (ec != std::errc() || end != content.data() + space || pid <= 0 || pid > 2147483647) return std::nullopt;
  return static_cast<pid_t>(pid);
}

bool is_abandoned(const fs::path& lock_path) {
  struct stat st{};
  if (::lstat(lock_path.c_str(), &st) != 0) return false;
  const auto mtime = std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                           std::chrono::nanoseconds(st.st_mtim.tv_nsec));
  const auto age = std::chrono::system_clock::now() - mtime;
  if (age >= kAbandonedAge || age < -kAbandonedAge) return true;
  if (!S_ISREG(st.st_mode)) return false;
  if (auto pid = holder_pid(read_small(lock_path))) return ::kill(*pid, 0) != 0 && errno == ESRCH;
  return false;
}

void break_if_abandoned(const fs::path& lock_path) {
  DirectoryGuard guard(lock_path);
  // Judged again under the guard: another waiter may have broken it and
  // taken the lock since.
  if (is_abandoned(lock_path)) ::unlink(lock_path.c_str());
}

LockError system_error(int err) { return LockError{false, err, core::os_error_text(err)}; }

// Creates the lock file with its content in one step where the file system
// allows: an unnamed file is written, then linked under the lock's name,
// which fails if the name exists. A holder killed at any moment so leaves
// either no lock or one that names it. Elsewhere the file is created
// exclusively and then written. Gives 0 or the errno of the failure.
int create_exclusively(const fs::path& lock_path, const std::string& content, std::optional<UpdateStateLock>& out) {
  const fs::path dir = lock_path.has_parent_path() ? lock_path.parent_path() : fs::path(".");
  int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd >= 0) {
    Fd owned(fd);
    struct stat st{};
    if (::fstat(fd, &st) != 0) return errno;
    if (const int err = json_io::write_all(fd, content); err != 0) return err;
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, lock_path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      out.emplace(lock_path, st.st_dev, st.st_ino, content);
      return 0;
    }
    // Without /proc the classic way below still works.
    if (errno != ENOENT) return errno;
  } else if (errno != EOPNOTSUPP && errno != EISDIR) {
    return errno;
  }
  fd = ::open(lock_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  Fd owned(fd);
  struct stat st{};
  const int err = ::fstat(fd, &st) == 0 ? json_io::write_all(fd, content) : errno;
  if (err != 0) {
    // A lock without its content would stand for 300 s: remove it now.
    ::unlink(lock_path.c_str());
    return err;
  }
  out.emplace(lock_path, st.st_dev, st.st_ino, content);
  return 0;
}

}  // namespace

UpdateStateLock::UpdateStateLock(fs::path lock_path, dev_t dev, ino_t ino, std::string content)
    : lock_path_(std::move(lock_path)), dev_(dev), ino_(ino), content_(std::move(content)), held_(true) {}

UpdateStateLock::UpdateStateLock(UpdateStateLock&& other) noexcept
    : lock_path_(std::move(other.lock_path_)),
      dev_(other.dev_),
      ino_(other.ino_),
      content_(std::move(other.content_)),
      held_(std::exchange(other.held_, false)) {}

UpdateStateLock& UpdateStateLock::operator=(UpdateStateLock&& other) noexcept {
  if (this != &other) {
    release();
    lock_path_ = std::move(other.lock_path_);
    dev_ = other.dev_;
    ino_ = other.ino_;
    content_ = std::move(other.content_);
    held_ = std::exchange(other.held_, false);
  }
  return *this;
}

UpdateStateLock::~UpdateStateLock() { release(); }

void UpdateStateLock::release() {
  if (!held_) return;
  held_ = false;
  DirectoryGuard guard(lock_path_);
  struct stat st{};
  if (::lstat(lock_path_.c_str(), &st) != 0) return;
  // Same file and same content: an inode number can be reused by a
  // successor's lock, its pid and nanosecond time cannot.
  if (st.st_dev != dev_ || st.st_ino != ino_ || read_small(lock_path_) != content_) return;
  ::unlink(lock_path_.c_str());
}

fs::path lock_path_for(const fs::path& state_path) {
  fs::path p = state_path;
  return p.replace_extension("lock");
}

std::variant<UpdateStateLock, LockError> acquire_update_state_lock(const fs::path& state_path) {
  const fs::path lock_path = lock_path_for(state_path);
  if (lock_path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(lock_path.parent_path(), ec);
    if (ec) return system_error(ec.value());
  }
  const auto deadline = std::chrono::steady_clock::now() + kWaitDeadline;
  for (;;) {
    const std::string content =
        std::to_string(::getpid()) + " " + core::format_rfc3339_offset(core::now_utc()) + "\n";
    std::optional<UpdateStateLock> held;
    const int err = create_exclusively(lock_path, content, held);
    if (err == 0) return std::move(*held);
    if (err != EEXIST) return system_error(err);
    break_if_abandoned(lock_path);
    if (std::chrono::steady_clock::now() >= deadline) {
      return LockError{true, ETIMEDOUT, "timed out waiting for state lock " + lock_path.string()};
    }
    std::this_thread::sleep_for(kRetryPause);
  }
}

}  // namespace updater::file_lock
