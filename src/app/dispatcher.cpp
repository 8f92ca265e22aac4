#include "app/dispatcher.hpp"

#include <memory>

namespace app {

Dispatcher::Dispatcher(AppContext& ctx, std::vector<Command> table) : ctx_(ctx), table_(std::move(table)) {}

namespace {

void resolve(framework::Responder& responder, nlohmann::ordered_json value) { responder.resolve(std::move(value)); }
void resolve(framework::Responder& responder, JsonText answer) { responder.resolve_text(std::move(answer.text)); }

}  // namespace

void run_command(const Command& command, const framework::InvokeRequest& request, AppContext& ctx,
                 framework::Responder& responder) {
  try {
    Args args(std::string(command.name), request.args);
    std::visit(
        [&](auto handler) {
          auto result = handler(Call{args, request, ctx});
          if (result.ok()) {
            resolve(responder, std::move(result).value());
          } else {
            responder.reject(result.error().to_json());
          }
        },
        command.handler);
  } catch (const ArgumentError& e) {
    responder.reject(e.what());
  } catch (const std::exception& e) {
    // A handler must never leave the page waiting; anything unexpected is
    // answered as an error record rather than lost.
    responder.reject(core::AppError("internal", e.what()).to_json());
  }
}

bool Dispatcher::dispatch(const framework::InvokeRequest& request, framework::ResponderPtr responder) {
  for (const Command& command : table_) {
    if (command.name != request.command) continue;
    if (command.mode == Mode::Main) {
      run_command(command, request, ctx_, *responder);
    } else {
      AppContext& ctx = ctx_;
      ctx_.tasks.spawn([command, request, responder, &ctx] { run_command(command, request, ctx, *responder); });
    }
    return true;
  }
  return false;
}

}  // namespace app
