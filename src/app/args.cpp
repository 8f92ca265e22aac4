/*
 * Turns the JSON payload of one call into typed C++ values, or into an ArgumentError. Lookups go
 * through find, which folds a missing key, a null member and a payload that is not an object into
 * one null pointer; required turns that pointer into an exception. The typed readers then check
 * the JSON type themselves before converting. The payload is held by reference, so it must outlive
 * the Args made from it.
 */
#include "app/args.hpp"

namespace app {

ArgumentError::ArgumentError(const std::string& command, const std::string& key, const std::string& reason)
    : std::runtime_error("invalid args `" + key + "` for command `" + command + "`: " + reason) {}

Args::Args(std::string command, const nlohmann::json& payload) : command_(std::move(command)), payload_(payload) {}

std::string describe_json_type(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return "a boolean";
    case nlohmann::json::value_t::string: return "a string";
    case nlohmann::json::value_t::array: return "an array";
    case nlohmann::json::value_t::object: return "an object";
    case nlohmann::json::value_t::binary: return "bytes";
    // Signed, unsigned and floating numbers are three separate kinds in the library and all end
    // here.
    default: return "a number";
  }
}

const nlohmann::json* Args::find(const char* key) const {
  if (!payload_.is_object()) return nullptr;
  auto it = payload_.find(key);
  if (it == payload_.end() || it->is_null()) return nullptr;
  return &*it;
}

const nlohmann::json& Args::required(const char* key) const {
  // A null payload passes this check and fails below as a missing key; an array or a text is
  // reported by its own type instead.
  if (!payload_.is_object() && !payload_.is_null()) {
    throw ArgumentError(command_, key, "arguments must be an object, found " + describe_json_type(payload_));
  }
  const nlohmann::json* v = find(key);
  if (!v) throw ArgumentError(command_, key, "command " + command_ + " missing required key " + key);
  return *v;
}

std::string Args::text(const char* key) const {
  const nlohmann::json& v = required(key);
  // Checked first because get would throw the library's own exception, which names neither the key
  // nor the command.
  if (!v.is_string()) {
    throw ArgumentError(command_, key, "invalid type: " + describe_json_type(v) + ", expected a string");
  }
  return v.get<std::string>();
}

std::optional<std::string> Args::optional_text(const char* key) const {
  if (!payload_.is_object()) return std::nullopt;
  const nlohmann::json* v = find(key);
  if (!v) return std::nullopt;
  // Only absence gives nullopt: a value that is present with the wrong type is still an error.
  if (!v->is_string()) {
    throw ArgumentError(command_, key, "invalid type: " + describe_json_type(*v) + ", expected a string");
  }
  return v->get<std::string>();
}

double Args::number(const char* key) const {
  const nlohmann::json& v = required(key);
  if (!v.is_number()) {
    throw ArgumentError(command_, key, "invalid type: " + describe_json_type(v) + ", expected a number");
  }
  return v.get<double>();
}

bool Args::boolean(const char* key) const {
  const nlohmann::json& v = required(key);
  if (!v.is_boolean()) {
    throw ArgumentError(command_, key, "invalid type: " + describe_json_type(v) + ", expected a boolean");
  }
  return v.get<bool>();
}

}  // namespace app
