#pragma once

// The cross-process lock of "state.json": a lock file beside it, created
// exclusively and deleted on release. The application's threads and the
// helper process exclude one another only through it.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <variant>

namespace updater::file_lock {

inline constexpr std::chrono::milliseconds kWaitDeadline{10'000};
inline constexpr std::chrono::milliseconds kRetryPause{50};
inline constexpr std::chrono::seconds kAbandonedAge{300};

// A held lock. Releasing it (destruction) deletes the lock file, but only
// while that file is still the one this holder created: a holder whose
// lock was broken as abandoned must not delete its successor's.
class UpdateStateLock {
 public:
  UpdateStateLock(std::filesystem::path lock_path, dev_t dev, ino_t ino, std::string content);
  UpdateStateLock(UpdateStateLock&& other) noexcept;
  UpdateStateLock& operator=(UpdateStateLock&& other) noexcept;
  UpdateStateLock(const UpdateStateLock&) = delete;
  UpdateStateLock& operator=(const UpdateStateLock&) = delete;
  ~UpdateStateLock();

  const std::filesystem::path& lock_path() const { return lock_path_; }
  void release();

 private:
  std::filesystem::path lock_path_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  std::string content_;
  bool held_ = false;
};

struct LockError {
  bool timed_out = false;
  int os_error = 0;  // errno of a system failure
  // "timed out waiting for state lock <path>", or the system's error text.
  std::string text;
};

// "state.json" gives "state.lock".
std::filesystem::path lock_path_for(const std::filesystem::path& state_path);

// Waits up to 10 s, trying every 50 ms. A lock file is abandoned when its
// modification time is 300 s or more in the past or more than 300 s in the
// future, or when it names a process that does not exist; the first waiter
// to notice deletes it. Failures other than an existing lock return at once.
std::variant<UpdateStateLock, LockError> acquire_update_state_lock(const std::filesystem::path& state_path);

}  // namespace updater::file_lock
