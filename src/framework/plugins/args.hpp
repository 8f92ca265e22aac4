#pragma once

// Taking arguments out of a plugin call, with the framework's argument error
// when one is missing or of the wrong type.

#include <optional>
#include <string>

#include "framework/interfaces.hpp"

namespace framework {

std::string invalid_args(const InvokeRequest& r, const char* key, const std::string& reason);

// The member `key` converted to T; on failure the call is rejected and the
// result is empty. Optional members may be missing or null.
template <class T>
std::optional<T> arg(const InvokeRequest& r, const char* key, const ResponderPtr& responder) {
  if (!r.args.is_object() || !r.args.contains(key) || r.args[key].is_null()) {
    responder->reject(invalid_args(r, key, "command " + r.command + " missing required key " + key));
    return std::nullopt;
  }
  try {
    return r.args[key].get<T>();
  } catch (const std::exception& e) {
    responder->reject(invalid_args(r, key, e.what()));
    return std::nullopt;
  }
}

template <class T>
bool optional_arg(const InvokeRequest& r, const char* key, std::optional<T>& out, const ResponderPtr& responder) {
  if (!r.args.is_object() || !r.args.contains(key) || r.args[key].is_null()) return true;
  try {
    out = r.args[key].get<T>();
    return true;
  } catch (const std::exception& e) {
    responder->reject(invalid_args(r, key, e.what()));
    return false;
  }
}

}  // namespace framework
