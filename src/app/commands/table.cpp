#include "app/dispatcher.hpp"

namespace app {

namespace {

// Answers its arguments after telling every window ("app-ping"): the
// smallest command that crosses the whole bridge, for the end-to-end tests
// of the framework until the note commands take their place.
CommandResult app_ping(const Call& call) {
  nlohmann::ordered_json args = call.request.args;
  call.ctx.events.emit("app-ping", {{"args", args}, {"window", call.request.window_label}});
  return args;
}

}  // namespace

std::vector<Command> application_commands() {
  return {
      {"app_ping", Mode::Main, app_ping},
      {"app_ping_async", Mode::Async, app_ping},
  };
}

}  // namespace app
