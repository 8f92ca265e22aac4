#pragma once

// Where one call from a page goes: framework and plugin commands through the
// grant table to their handlers, everything else to the application.

#include <functional>
#include <map>
#include <string>

#include "framework/acl.hpp"
#include "framework/interfaces.hpp"

namespace framework {

using PluginCommand = std::function<void(const InvokeRequest&, const CallScopes&, ResponderPtr)>;

class CommandRouter {
 public:
  explicit CommandRouter(const GrantTable& grants) : grants_(grants) {}

  // `identifier` is the full name, "plugin:window|show".
  void add(std::string identifier, PluginCommand command);
  void set_app_handler(InvokeHandler handler) { app_ = std::move(handler); }

  // `local_origin`: the calling view shows our own page. Calls from anything
  // else are refused whatever they name.
  void route(const InvokeRequest& request, bool local_origin, ResponderPtr responder) const;

 private:
  const GrantTable& grants_;
  std::map<std::string, PluginCommand, std::less<>> plugins_;
  InvokeHandler app_;
};

// Rejection texts of the framework's own.
std::string not_found_error(std::string_view command);
std::string not_supported_error(std::string_view command);
std::string foreign_origin_error(std::string_view command);

}  // namespace framework
