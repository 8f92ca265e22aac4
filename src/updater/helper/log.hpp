#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "updater/helper/command.hpp"

namespace updater::helper {

// The helper's log: plain lines, appended, shared with the other helper
// of the same installation. Held open for the whole run.
class HelperLog {
 public:
  // Creates the log's directories and opens it for appending; nothing when
  // either fails.
  static std::optional<HelperLog> open(const std::filesystem::path& path);

  HelperLog(HelperLog&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  HelperLog& operator=(HelperLog&&) = delete;
  ~HelperLog();

  int fd() const { return fd_; }

 private:
  explicit HelperLog(int fd) : fd_(fd) {}
  int fd_;
};

// One line: the message and a line feed; LogWriteFailed when it could not
// be written whole. Where a step may go on without its line, the result is
// dropped.
UpdateHelperExitCode write_log_line(HelperLog& log, std::string_view message);

// A path as log lines and error details show it (invalid UTF-8 replaced).
std::string display(const std::filesystem::path& path);

}  // namespace updater::helper

// Writes a log line or ends the enclosing helper step with LogWriteFailed.
#define QP_HELPER_LOG(log, text)                                                            \
  do {                                                                                      \
    if (::updater::helper::write_log_line((log), (text)) != ::updater::helper::UpdateHelperExitCode::Success) { \
      return ::updater::helper::UpdateHelperExitCode::LogWriteFailed;                                         \
    }                                                                                                          \
  } while (0)
