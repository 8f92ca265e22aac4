#include "updater/startup_cleanup.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <vector>

namespace updater::cleanup {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::minutes kStagingAge{35};
constexpr std::chrono::hours kDownloadAge{72};
constexpr std::size_t kLogsKept = 20;

// A clean-up directory that is missing, unreadable or not a real directory
// (a planted link could point anywhere) is left alone.
bool sweepable(const fs::path& dir) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(dir, ec)) && !ec;
}

// Modification time of the entry itself, links not followed.
using SysTime = std::chrono::sys_time<std::chrono::nanoseconds>;

std::optional<SysTime> entry_time(const fs::path& p) {
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
  return SysTime(std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec));
}

void remove_entry(const fs::path& p) {
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(p, ec)))
    fs::remove_all(p, ec);
  else
    fs::remove(p, ec);
}

// Removes the entries of `dir` at least `age` old; entries dated in the
// future stay. Only a listing failure is reported.
core::Status sweep_older_than(const fs::path& dir, std::chrono::nanoseconds age,
                              const std::optional<fs::path>& keep) {
  if (!sweepable(dir)) return {};
  const SysTime now = std::chrono::system_clock::now();
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return core::AppError::io(ec);
  std::vector<fs::path> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return core::AppError::io(ec);
    entries.push_back(it->path());
  }
  for (const auto& p : entries) {
    if (keep && p.lexically_normal() == keep->lexically_normal()) continue;
    auto t = entry_time(p);
    if (!t || *t > now) continue;
    if (now - *t >= age) remove_entry(p);
  }
  return {};
}

}  // namespace

core::Status sweep_staging(const fs::path& staging) {
  return sweep_older_than(staging, kStagingAge, std::nullopt);
}

core::Status sweep_old_downloads(const fs::path& downloads, const std::optional<fs::path>& keep) {
  return sweep_older_than(downloads, kDownloadAge, keep);
}

core::Status rotate_logs(const fs::path& logs) {
  if (!sweepable(logs)) return {};
  std::error_code ec;
  fs::directory_iterator it(logs, ec);
  if (ec) return core::AppError::io(ec);
  std::vector<std::pair<fs::path, fs::file_time_type>> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return core::AppError::io(ec);
    std::error_code tec;
    const auto t = fs::last_write_time(it->path(), tec);
    if (!tec) entries.emplace_back(it->path(), t);
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  for (std::size_t i = kLogsKept; i < entries.size(); ++i) {
    std::error_code rec;
    if (fs::is_regular_file(entries[i].first, rec)) fs::remove(entries[i].first, rec);
  }
  return {};
}

}  // namespace updater::cleanup
