#include "updater/helper/markers.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "core/time.hpp"
#include "json_io/atomic.hpp"

namespace updater::helper {

namespace {

std::string nanos_since_epoch() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return std::to_string(ns < 0 ? 0 : ns);
}

UpdateHelperExitCode write_named_marker(const std::filesystem::path& ready_path, std::string_view extension,
                                        std::string_view what, std::string_view word, HelperLog& log) {
  auto marker = with_extension(ready_path, extension);
  std::error_code ec;
  if (marker.has_parent_path()) {
    std::filesystem::create_directories(marker.parent_path(), ec);
    if (ec) return UpdateHelperExitCode::StateWriteFailed;
  }
  QP_HELPER_LOG(log, "writing helper " + std::string(what) + " marker " + display(marker));
  return write_marker_file(marker, std::string(word) + " " + marker_timestamp() + "\n");
}

}  // namespace

std::filesystem::path with_extension(const std::filesystem::path& path, std::string_view extension) {
  std::filesystem::path out = path;
  out.replace_extension(std::string(extension));
  return out;
}

std::filesystem::path completion_marker_path(const std::filesystem::path& ready_path) {
  return with_extension(ready_path, "done");
}

std::filesystem::path relaunch_marker_path(const std::filesystem::path& ready_path) {
  return with_extension(ready_path, "relaunching");
}

std::filesystem::path unique_temp_path(const std::filesystem::path& dir, std::string_view label,
                                       std::optional<std::string_view> extension) {
  std::string name = ".tamsel-quirepad-" + std::string(label) + "-" + nanos_since_epoch();
  if (extension) name += "." + std::string(*extension);
  return dir / name;
}

std::string marker_timestamp() {
  return core::format_rfc3339_offset(core::now_utc());
}

UpdateHelperExitCode write_marker_file(const std::filesystem::path& marker, std::string_view content) {
  if (!marker.has_parent_path()) return UpdateHelperExitCode::StateWriteFailed;
  // A planted file or link under the temporary name is never written
  // through: the name must be new, and a taken one gets a fresh one.
  int fd = -1;
  std::filesystem::path tmp;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    tmp = unique_temp_path(marker.parent_path(), "marker", "tmp");
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return UpdateHelperExitCode::StateWriteFailed;
  }
  if (fd < 0) return UpdateHelperExitCode::StateWriteFailed;
  int err = json_io::write_all(fd, content);
  if (close(fd) != 0 && err == 0) err = errno;
  if (err != 0 || ::rename(tmp.c_str(), marker.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return UpdateHelperExitCode::StateWriteFailed;
  }
  return UpdateHelperExitCode::Success;
}

UpdateHelperExitCode write_completion_marker(const std::filesystem::path& ready_path, HelperLog& log) {
  return write_named_marker(ready_path, "done", "completion", "completed", log);
}

UpdateHelperExitCode write_relaunch_marker(const std::filesystem::path& ready_path, HelperLog& log) {
  return write_named_marker(ready_path, "relaunching", "relaunch", "relaunching", log);
}

bool path_exists(const std::filesystem::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace updater::helper
