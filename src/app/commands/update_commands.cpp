#include "app/commands/update_commands.hpp"

#include "updater/commands.hpp"
#include "updater/updater_state.hpp"

namespace app::commands {

namespace {

updater::UpdaterState& updater_of(const Call& call) {
  if (!call.ctx.updater) throw std::logic_error("the updater state is not registered");
  return *call.ctx.updater;
}

updater::commands::UpdateHost& host_of(const Call& call) {
  if (!call.ctx.update_host) throw std::logic_error("the updater is not connected to the application");
  return *call.ctx.update_host;
}

template <class T>
CommandResult answer(core::Result<T> result) {
  if (!result.ok()) return std::move(result).error();
  return nlohmann::ordered_json(result->to_json());
}

CommandResult answer_null(core::Status status) {
  if (!status.ok()) return std::move(status).error();
  return nlohmann::ordered_json(nullptr);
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

CommandResult update_check(const Call& call) {
  const bool manual = call.args.boolean("manual");
  return answer(updater::commands::update_check(updater_of(call), host_of(call), manual));
}

CommandResult update_download(const Call& call) {
  auto source = call.args.optional_text("source");
  return answer(updater::commands::update_download(updater_of(call), host_of(call), std::move(source)));
}

CommandResult update_install(const Call& call) {
  return answer(updater::commands::update_install(updater_of(call), host_of(call)));
}

CommandResult update_status(const Call& call) {
  return answer(updater::commands::update_status(updater_of(call)));
}

CommandResult update_cancel(const Call& call) { return answer_null(updater_of(call).request_cancel()); }

CommandResult update_settings_get(const Call& call) { return answer(updater_of(call).settings()); }

CommandResult update_settings_save(const Call& call) {
  const updater::UpdateSettingsDto settings = call.args.record("settings", [](const nlohmann::json& v) {
    auto read = updater::read_update_settings_dto_value(v);
    if (!read.ok()) throw std::invalid_argument(read.error().message);
    return std::move(read).value();
  });
  return answer(updater::commands::update_settings_save(updater_of(call), settings));
}

CommandResult update_mirror_chyan_cdk_get(const Call& call) {
  // The key is a secret: only the main window's settings panel shows it.
  if (call.request.window_label != "main") {
    return core::AppError("notAllowed", "update_mirror_chyan_cdk_get is only allowed for the main window");
  }
  auto cdk = updater_of(call).cdk_store().get_cdk();
  return cdk ? nlohmann::ordered_json(*cdk) : nlohmann::ordered_json(nullptr);
}

CommandResult update_mirror_chyan_cdk_set(const Call& call) {
  return answer_null(updater::commands::update_mirror_chyan_cdk_set(updater_of(call), call.args.text("cdk")));
}

CommandResult update_mirror_chyan_cdk_clear(const Call& call) {
  return answer_null(updater_of(call).cdk_store().clear_cdk());
}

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
