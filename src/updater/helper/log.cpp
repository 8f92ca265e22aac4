#include "updater/helper/log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "core/text.hpp"
#include "json_io/atomic.hpp"

namespace updater::helper {

std::optional<HelperLog> HelperLog::open(const std::filesystem::path& path) {
  std::error_code ec;
  if (path.has_parent_path()) {
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return std::nullopt;
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return std::nullopt;
  return HelperLog(fd);
}

HelperLog::~HelperLog() {
  if (fd_ >= 0) close(fd_);
}

UpdateHelperExitCode write_log_line(HelperLog& log, std::string_view message) {
  // One append per line keeps the two helpers' lines from interleaving.
  std::string text(message);
  text += '\n';
  if (log.fd() < 0 || json_io::write_all(log.fd(), text) != 0) return UpdateHelperExitCode::LogWriteFailed;
  return UpdateHelperExitCode::Success;
}

std::string display(const std::filesystem::path& path) { return core::to_lossy_utf8(path.native()); }

}  // namespace updater::helper
