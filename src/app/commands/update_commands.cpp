#include "app/commands/update_commands.hpp"

#include "updater/updater_state.hpp"

namespace app::commands {

namespace {

updater::UpdaterState& updater_of(const Call& call) {
  if (!call.ctx.updater) throw std::logic_error("the updater state is not registered");
  return *call.ctx.updater;
}

// "ready" or "failed"; anything else is refused by the bridge like any
// value outside an enumeration.
bool report_failed(const Call& call) {
  return call.args.record("status", [](const nlohmann::json& v) {
    if (v.is_string() && v == "ready") return false;
    if (v.is_string() && v == "failed") return true;
    throw std::invalid_argument("unknown variant " + v.dump() + ", expected `ready` or `failed`");
  });
}

}  // namespace

CommandResult update_install_prepare_report(const Call& call) {
  const std::string request_id = call.args.text("requestId");
  // The page still names its window, but the report counts for the window
  // whose page sent it: a page cannot answer for another window.
  (void)call.args.text("windowLabel");
  const bool failed = report_failed(call);
  auto status = updater::window_status_from_report(failed, call.args.optional_text("message"));
  updater_of(call).report_install_prepare(request_id, call.request.window_label, std::move(status));
  return nlohmann::ordered_json(nullptr);
}

}  // namespace app::commands
