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

  // One line: the message and a line feed. False when it could not be
  // written whole.
  bool line(std::string_view message);

 private:
  explicit HelperLog(int fd) : fd_(fd) {}
  int fd_;
};

// A path as log lines and error details show it (invalid UTF-8 replaced).
std::string display(const std::filesystem::path& path);

}  // namespace updater::helper

// Writes a log line or ends the enclosing helper step with LogWriteFailed.
#define QP_HELPER_LOG(log, text)                                                            \
  do {                                                                                      \
    if (!(log).line(text)) return ::updater::helper::UpdateHelperExitCode::LogWriteFailed; \
  } while (0)
