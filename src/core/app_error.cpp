#include "core/app_error.hpp"

#include <cerrno>
#include <cstring>

namespace core {

AppError::AppError(std::string code_, std::string message_)
    : code(std::move(code_)), message(std::move(message_)) {}

AppError AppError::with_detail(std::string key, std::string value) && {
  details.insert_or_assign(std::move(key), std::move(value));
  return std::move(*this);
}

AppError AppError::with_detail(std::string key, std::string value) const& {
  AppError copy = *this;
  return std::move(copy).with_detail(std::move(key), std::move(value));
}

AppError AppError::note_not_found(const std::string& id) {
  return AppError("noteNotFound", "Note " + id + " was not found").with_detail("noteId", id);
}

AppError AppError::category_not_found(const std::string& name) {
  return AppError("categoryNotFound", "分类「" + name + "」不存在").with_detail("category", name);
}

AppError AppError::category_already_exists(const std::string& name) {
  return AppError("categoryAlreadyExists", "分类「" + name + "」已存在").with_detail("category", name);
}

std::string os_error_text(int err) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* text = strerror_r(err, buf, sizeof buf);
  return std::string(text) + " (os error " + std::to_string(err) + ")";
}

AppError AppError::io(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return io_errno(ec.value());
  }
  return io_message(ec.message());
}

AppError AppError::io_errno(int err) {
  AppError error("io", os_error_text(err));
  error.os_error = err;
  return error;
}

bool AppError::names_missing_path() const { return os_error == ENOENT || os_error == ENOTDIR; }

AppError AppError::io_message(std::string message) { return AppError("io", std::move(message)); }

AppError AppError::json(std::string message) { return AppError("json", std::move(message)); }

AppError AppError::framework(std::string message) { return AppError("framework", std::move(message)); }

std::string AppError::display() const { return code + ": " + message; }

namespace {
std::string debug_quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out + "\"";
}
}  // namespace

std::string AppError::debug() const {
  std::string out = "AppError { code: " + debug_quote(code) + ", message: " + debug_quote(message) + ", details: {";
  bool first = true;
  for (const auto& [k, v] : details) {
    out += first ? "" : ", ";
    out += debug_quote(k) + ": " + debug_quote(v);
    first = false;
  }
  return out + "} }";
}

nlohmann::ordered_json AppError::to_json() const {
  nlohmann::ordered_json j;
  j["code"] = code;
  j["message"] = message;
  if (!details.empty()) {
    nlohmann::ordered_json d = nlohmann::ordered_json::object();
    for (const auto& [k, v] : details) d[k] = v;
    j["details"] = std::move(d);
  }
  return j;
}

}  // namespace core
