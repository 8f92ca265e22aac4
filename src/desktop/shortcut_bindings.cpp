#include "desktop/shortcut_bindings.hpp"

#include <cstdio>

#include "desktop/shortcuts.hpp"
#include "services/notes/config.hpp"

namespace desktop {

using framework::Accelerator;

void ShortcutBindings::set(std::optional<Accelerator> global, std::optional<Accelerator> toggle_visibility) {
  std::lock_guard lock(mu_);
  global_ = std::move(global);
  toggle_visibility_ = std::move(toggle_visibility);
}

ShortcutAction ShortcutBindings::action_for(const Accelerator& accelerator) const {
  std::lock_guard lock(mu_);
  return toggle_visibility_ && *toggle_visibility_ == accelerator ? ShortcutAction::ToggleVisibility
                                                                  : ShortcutAction::NewNotepad;
}

std::optional<Accelerator> ShortcutBindings::global() const {
  std::lock_guard lock(mu_);
  return global_;
}

std::optional<Accelerator> ShortcutBindings::toggle_visibility() const {
  std::lock_guard lock(mu_);
  return toggle_visibility_;
}

core::AppError facility_error(const core::AppError& raw) {
  return core::AppError(std::string(kFacilityErrorCode), raw.message);
}

std::string error_text(const core::AppError& error) {
  return error.code == kFacilityErrorCode ? error.message : error.display();
}

namespace {

core::Result<std::optional<Accelerator>> configured(std::string_view key, const std::string& text) {
  if (text.empty()) return std::optional<Accelerator>{};
  QP_TRY_ASSIGN(Accelerator a, parse_configured_shortcut(key, text));
  return std::optional<Accelerator>{std::move(a)};
}

core::Status from_facility(core::Status st) {
  if (st.ok()) return st;
  return facility_error(st.error());
}

}  // namespace

core::Status install_global_shortcut_bindings(framework::GlobalShortcuts& facility, ShortcutBindings* bindings,
                                              const services::notes::AppConfig& config, bool replace_existing) {
  QP_TRY_ASSIGN(auto global, configured("globalShortcut", config.global_shortcut));
  QP_TRY_ASSIGN(auto toggle, configured("toggleVisibilityShortcut", config.toggle_visibility_shortcut));
  if (global && toggle && *global == *toggle) {
    return core::AppError("duplicateShortcut", "visibility toggle shortcut must differ from global shortcut");
  }
  if (replace_existing) QP_TRY(from_facility(facility.unregister_all()));
  if (global) QP_TRY(from_facility(facility.register_accelerator(*global)));
  if (toggle) QP_TRY(from_facility(facility.register_accelerator(*toggle)));
  if (bindings) bindings->set(std::move(global), std::move(toggle));
  return {};
}

nlohmann::ordered_json ShortcutCheckResult::to_json() const {
  return {{"available", available}, {"conflictType", conflict_type}, {"message", message}};
}

ShortcutCheckResult check_global_shortcut(framework::GlobalShortcuts& facility, const std::string& text) {
  const std::string quoted = "快捷键 " + text;
  std::optional<Accelerator> accelerator;
  if (auto parsed = shortcut_from_config(text)) accelerator = to_accelerator(*parsed);
  if (!accelerator) return {false, "invalid", quoted + " 不受支持"};
  if (facility.is_registered(*accelerator)) return {true, "current", quoted + " 当前正在使用"};
  if (auto st = facility.register_accelerator(*accelerator); !st.ok()) {
    return {false, "registered", quoted + " 注册失败，可能已被系统或其他应用占用：" + st.error().message};
  }
  if (auto st = facility.unregister_accelerator(*accelerator); !st.ok()) {
    return {false, "unknown", "检测完成，但释放临时快捷键失败：" + st.error().message};
  }
  return {true, "none", quoted + " 未检测到冲突"};
}

core::Status start_shortcut_recording(framework::GlobalShortcuts& facility) {
  return from_facility(facility.unregister_all());
}

core::Status stop_shortcut_recording(framework::GlobalShortcuts& facility, ShortcutBindings* bindings,
                                     const std::function<core::Result<services::notes::AppConfig>()>& load_config) {
  QP_TRY_ASSIGN(auto config, load_config());
  if (auto st = install_global_shortcut_bindings(facility, bindings, config, false); !st.ok()) {
    std::fprintf(stderr, "failed to re-register global shortcuts after recording: %s\n",
                 error_text(st.error()).c_str());
  }
  return {};
}

}  // namespace desktop
