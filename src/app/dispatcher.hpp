#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/args.hpp"
#include "app/services.hpp"
#include "core/result.hpp"
#include "framework/interfaces.hpp"

namespace app {

// What a handler sees of one call.
struct Call {
  const Args& args;
  const framework::InvokeRequest& request;
  AppContext& ctx;
};

using CommandResult = core::Result<nlohmann::ordered_json>;
using Handler = CommandResult (*)(const Call& call);

// An answer already written as JSON text, for the few answers that are
// long (see Responder::resolve_text).
struct JsonText {
  std::string text;
};
using TextResult = core::Result<JsonText>;
using TextHandler = TextResult (*)(const Call& call);

enum class Mode {
  Main,   // runs at once on the main thread, one call at a time
  Async,  // runs on the worker pool and answers when done
};

struct Command {
  std::string_view name;
  Mode mode;
  std::variant<Handler, TextHandler> handler;
};

// The application's invoke handler: a fixed table from command names to
// handlers. Names match exactly (bytes, case included).
class Dispatcher {
 public:
  Dispatcher(AppContext& ctx, std::vector<Command> table);

  // True when the name is ours; the call is then answered (Main) or its
  // task started (Async). False leaves the call to the framework.
  bool dispatch(const framework::InvokeRequest& request, framework::ResponderPtr responder);

  const std::vector<Command>& table() const { return table_; }

 private:
  AppContext& ctx_;
  std::vector<Command> table_;
};

// Runs one handler and answers through the responder: the result, the
// AppError record, or the bridge's argument-error text.
void run_command(const Command& command, const framework::InvokeRequest& request, AppContext& ctx,
                 framework::Responder& responder);

// The application's full command table.
std::vector<Command> application_commands();

}  // namespace app
