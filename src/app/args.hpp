#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace app {

// The bridge's own answer when an argument cannot be taken out of a call.
// It is a plain text naming the key, the command and the reason; the page
// receives it as the rejection value.
class ArgumentError : public std::runtime_error {
 public:
  ArgumentError(const std::string& command, const std::string& key, const std::string& reason);
};

// Reads the arguments of one call by camelCase key. A member that is
// missing or null counts as absent.
class Args {
 public:
  Args(std::string command, const nlohmann::json& payload);

  const std::string& command() const { return command_; }

  std::string text(const char* key) const;
  std::optional<std::string> optional_text(const char* key) const;
  double number(const char* key) const;
  bool boolean(const char* key) const;
  // A record argument, for a reader that converts it; `convert` throws
  // std::exception with the reason when the value does not fit.
  template <class F>
  auto record(const char* key, F&& convert) const {
    const nlohmann::json& value = required(key);
    try {
      return convert(value);
    } catch (const ArgumentError&) {
      throw;
    } catch (const std::exception& e) {
      throw ArgumentError(command_, key, e.what());
    }
  }
  template <class F>
  auto optional_record(const char* key, F&& convert) const -> std::optional<decltype(convert(nlohmann::json()))> {
    const nlohmann::json* value = find(key);
    if (!value) return std::nullopt;
    try {
      return convert(*value);
    } catch (const std::exception& e) {
      throw ArgumentError(command_, key, e.what());
    }
  }

 private:
  const nlohmann::json* find(const char* key) const;
  const nlohmann::json& required(const char* key) const;

  std::string command_;
  const nlohmann::json& payload_;
};

// The JSON type name used in reasons ("a string", "a boolean", …).
std::string describe_json_type(const nlohmann::json& value);

}  // namespace app
