/*
 * Sends each call from a page to one handler and turns refusals and exceptions into rejections.
 * The page's origin is checked first, then the prefix picks between the plugin table, guarded by
 * the grants, and the application's handler.
 */
#include "framework/router.hpp"

#include <exception>

namespace framework {

std::string not_found_error(std::string_view command) {
  return "command " + std::string(command) + " not found";
}

std::string not_supported_error(std::string_view command) {
  return "Command " + std::string(command) + " is not supported by this application";
}

std::string foreign_origin_error(std::string_view command) {
  return "Command " + std::string(command) + " refused: the page is not the application's own";
}

void CommandRouter::add(std::string identifier, PluginCommand command) {
  // Adding a name again replaces its earlier handler.
  plugins_[std::move(identifier)] = std::move(command);
}

void CommandRouter::route(const InvokeRequest& request, bool local_origin, ResponderPtr responder) const {
  const std::string& cmd = request.command;
  if (!local_origin) return responder->reject(foreign_origin_error(cmd));
  try {
    // Matches at the very start only: "plugin:window|show" does, "my_plugin:show" goes to the
    // application.
    if (cmd.rfind("plugin:", 0) == 0) {
      auto scopes = check_call(grants_, cmd, Caller{request.window_label, request.window_label, true});
      // Grants come before the lookup, so a command that is not granted gets the same refusal
      // whether or not a handler exists.
      if (!scopes) return responder->reject(acl_refusal(cmd));
      auto it = plugins_.find(cmd);
      if (it == plugins_.end()) return responder->reject(not_supported_error(cmd));
      return it->second(request, *scopes, responder);
    }
    if (!app_ || !app_(request, responder)) responder->reject(not_found_error(cmd));
  } catch (const std::exception& e) {
    // A handler that throws still answers, so the page never waits forever.
    responder->reject(std::string(e.what()));
  }
}

}  // namespace framework
