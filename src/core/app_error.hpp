#pragma once

#include <map>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

namespace core {

// The one failure record of the native side. The page switches on `code`;
// `message` is for people; `details` carries named facts (note id, category).
struct AppError {
  std::string code;
  std::string message;
  std::map<std::string, std::string> details;  // ordered by key (byte order)
  // The system's error number behind an "io" failure, 0 when there is none,
  // so that a caller can act on what went wrong without looking again.
  int os_error = 0;

  AppError() = default;
  AppError(std::string code, std::string message);

  // Adds or replaces one detail entry.
  AppError with_detail(std::string key, std::string value) &&;
  AppError with_detail(std::string key, std::string value) const&;

  static AppError note_not_found(const std::string& id);
  static AppError category_not_found(const std::string& name);
  static AppError category_already_exists(const std::string& name);

  // Conversions from lower-level failures; details stay empty.
  static AppError io(const std::error_code& ec);
  static AppError io_errno(int err);
  static AppError io_message(std::string message);
  static AppError json(std::string message);
  static AppError framework(std::string message);

  // The failure says that the path, or a directory on its way, is not there.
  bool names_missing_path() const;

  // "code: message" — the form every log line uses and the page parses.
  std::string display() const;
  // AppError { code: "…", message: "…", details: {"k": "v"} }
  std::string debug() const;
  // {"code", "message"[, "details"]}; details omitted when empty.
  nlohmann::ordered_json to_json() const;

  bool operator==(const AppError&) const = default;
};

// Text of a system error number as the C library reports it, followed by
// " (os error N)".
std::string os_error_text(int err);

}  // namespace core

namespace services::notes {
using core::AppError;
}
