/*
 * Runs a save round on its own thread, rewords a failure for the shell and posts the outcome back
 * to the main thread. shell_round_error picks the new wording by error code and leaves the
 * existing details in place.
 */
#include "updater/save_round.hpp"

#include <memory>

namespace updater {

namespace {

std::string detail(const core::AppError& error, const char* key) {
  auto it = error.details.find(key);
  return it == error.details.end() ? std::string() : it->second;
}

}  // namespace

core::AppError shell_round_error(core::AppError error) {
  if (error.code == "updateInstallSaveTimedOut") {
    error.code = "saveRoundTimedOut";
    error.message = "等待窗口保存未保存内容超时：" + detail(error, "pendingLabels");
    return error;
  }
  if (error.code != "updateInstallSaveFailed") return error;
  error.code = "saveRoundFailed";
  const std::string label = detail(error, "windowLabel");
  if (label.empty()) {
    // The session was gone before every page answered.
    error.message = "保存会话已失效";
    return error;
  }
  // The old text is taken out first because the new message is built from it.
  std::string reason = std::move(error.message);
  error.message = "窗口 " + label + " 未能保存：" + reason;
  error.details["reason"] = std::move(reason);
  return error;
}

void PageSaveRound::run(const PrepareScope& scope, std::function<void(core::Status)> then) {
  // The scope is copied into the task but the object itself is not, so it must outlive the round.
  tasks_.spawn_apart([this, scope, then = std::move(then)]() mutable {
    core::Status saved = run_save_round(slot_, windows_, clock_, scope);
    if (!saved.ok()) saved = shell_round_error(std::move(saved).error());
    auto outcome = std::make_shared<core::Status>(std::move(saved));
    tasks_.post_to_main([then = std::move(then), outcome] { then(std::move(*outcome)); });
  });
}

}  // namespace updater
