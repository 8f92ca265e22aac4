#include "updater/install_prepare.hpp"

#include <algorithm>
#include <thread>

#include "core/ids.hpp"
#include "updater/errors.hpp"

namespace updater {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kInitialLimit{30};
constexpr std::chrono::seconds kPerWindow{3};
constexpr std::chrono::seconds kLargestLimit{120};
constexpr std::chrono::milliseconds kPollPause{100};

class SystemWaitClock final : public WaitClock {
 public:
  Clock::time_point now() override { return Clock::now(); }
  void sleep(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }
};

std::set<std::string> label_set(PrepareWindows& windows, const PrepareScope& scope) {
  auto labels = windows.listening_labels(scope.event);
  std::set<std::string> set;
  for (auto& label : labels) {
    if (!scope.only || label == *scope.only) set.insert(std::move(label));
  }
  return set;
}

// Sending happens outside the slot's lock; a window that cannot be told
// counts as one that failed to save.
void ask(InstallPrepareSlot& slot, PrepareWindows& windows, const std::string& request_id,
         const std::vector<std::string>& labels, const PrepareScope& scope) {
  const nlohmann::ordered_json payload = {{"requestId", request_id}};
  for (const auto& label : labels) {
    auto sent = windows.send_prepare_request(label, scope.event, payload);
    if (!sent.ok()) {
      slot.report(request_id, label,
                  InstallPrepareWindowStatus::failure("无法通知窗口保存未保存内容：" + sent.error().message));
    }
  }
}

core::AppError timed_out(const std::string& request_id, const std::vector<std::string>& pending,
                         std::chrono::seconds limit) {
  core::AppError error =
      errors::app_error("updateInstallSaveTimedOut", "等待窗口保存未保存内容超时，请稍后重试");
  error = errors::with_detail(std::move(error), "requestId", request_id);
  error = errors::with_detail(std::move(error), "pendingWindows", std::to_string(pending.size()));
  std::string labels;
  for (const auto& label : pending) labels += (labels.empty() ? "" : ", ") + label;
  error = errors::with_detail(std::move(error), "pendingLabels", labels);
  return errors::with_detail(std::move(error), "timeoutSeconds", std::to_string(limit.count()));
}

}  // namespace

WaitClock& system_wait_clock() {
  static SystemWaitClock clock;
  return clock;
}

InstallPrepareSession* InstallPrepareSlot::find(const std::string& request_id) {
  auto it = sessions_.find(request_id);
  return it == sessions_.end() ? nullptr : &it->second;
}

const InstallPrepareSession* InstallPrepareSlot::find(const std::string& request_id) const {
  auto it = sessions_.find(request_id);
  return it == sessions_.end() ? nullptr : &it->second;
}

void InstallPrepareSlot::start(std::string request_id, std::set<std::string> windows) {
  std::lock_guard lock(mu_);
  if (holds_ == Holds::OneSession) sessions_.clear();
  InstallPrepareSession session{request_id, std::move(windows), {}};
  sessions_.insert_or_assign(std::move(request_id), std::move(session));
}

std::vector<std::string> InstallPrepareSlot::sync(const std::string& request_id,
                                                  const std::set<std::string>& open) {
  std::lock_guard lock(mu_);
  std::vector<std::string> added;
  InstallPrepareSession* session = find(request_id);
  if (!session) return added;
  std::erase_if(session->expected_windows, [&](const std::string& l) { return !open.count(l); });
  std::erase_if(session->reports, [&](const auto& entry) { return !open.count(entry.first); });
  for (const auto& label : open) {
    if (session->expected_windows.insert(label).second) added.push_back(label);
  }
  return added;
}

void InstallPrepareSlot::report(const std::string& request_id, const std::string& label,
                                InstallPrepareWindowStatus status) {
  std::lock_guard lock(mu_);
  InstallPrepareSession* session = find(request_id);
  if (!session || !session->expected_windows.count(label)) return;
  session->reports[label] = std::move(status);
}

InstallPrepareState InstallPrepareSlot::poll(const std::string& request_id) const {
  std::lock_guard lock(mu_);
  InstallPrepareState state;
  const InstallPrepareSession* session = find(request_id);
  if (!session) return state;
  for (const auto& [label, status] : session->reports) {
    if (status.failed) {
      state.kind = InstallPrepareState::Failed;
      state.window_label = label;
      state.message = status.message;
      return state;
    }
  }
  for (const auto& label : session->expected_windows) {
    if (!session->reports.count(label)) state.pending.push_back(label);
  }
  state.kind = state.pending.empty() ? InstallPrepareState::Ready : InstallPrepareState::Pending;
  return state;
}

void InstallPrepareSlot::clear(const std::string& request_id) {
  std::lock_guard lock(mu_);
  sessions_.erase(request_id);
}

std::string begin_install_prepare(InstallPrepareSlot& slot, PrepareWindows& windows,
                                  const PrepareScope& scope) {
  windows.answer_page_questions();
  auto labels = label_set(windows, scope);
  std::string request_id = core::new_uuid_v4();
  slot.start(request_id, labels);
  ask(slot, windows, request_id, {labels.begin(), labels.end()}, scope);
  return request_id;
}

void sync_install_prepare_windows(InstallPrepareSlot& slot, PrepareWindows& windows,
                                  const std::string& request_id, const PrepareScope& scope) {
  auto added = slot.sync(request_id, label_set(windows, scope));
  ask(slot, windows, request_id, added, scope);
}

core::Status wait_for_install_prepare(InstallPrepareSlot& slot, PrepareWindows& windows,
                                      const std::string& request_id, WaitClock& clock,
                                      const PrepareScope& scope) {
  const auto start = clock.now();
  auto deadline = start + kInitialLimit;
  for (;;) {
    sync_install_prepare_windows(slot, windows, request_id, scope);
    InstallPrepareState state = slot.poll(request_id);
    if (state.kind == InstallPrepareState::Ready) {
      // A window may have opened between the sync and the poll: confirm
      // once more before declaring every page saved.
      sync_install_prepare_windows(slot, windows, request_id, scope);
      state = slot.poll(request_id);
      if (state.kind == InstallPrepareState::Ready) return {};
      continue;
    }
    switch (state.kind) {
      case InstallPrepareState::Pending: {
        const auto n = static_cast<long long>(state.pending.size());
        const auto candidate =
            start + std::min<std::chrono::seconds>(kInitialLimit + kPerWindow * n, kLargestLimit);
        deadline = std::max(deadline, candidate);
        if (clock.now() >= deadline) {
          return timed_out(request_id, state.pending,
                           std::chrono::duration_cast<std::chrono::seconds>(deadline - start));
        }
        // A page may have been on its way to a question when the round
        // began (a look at its file already under way); until that is
        // answered the page cannot take the request.
        windows.answer_page_questions();
        clock.sleep(kPollPause);
        break;
      }
      case InstallPrepareState::Failed:
        return errors::with_detail(
            errors::with_detail(errors::app_error("updateInstallSaveFailed", state.message), "requestId",
                                request_id),
            "windowLabel", state.window_label);
      case InstallPrepareState::Expired:
        return errors::with_detail(
            errors::app_error("updateInstallSaveFailed", "安装前保存会话已失效，请重试安装"), "requestId",
            request_id);
      case InstallPrepareState::Ready:
        break;
    }
  }
}

core::Status run_save_round(InstallPrepareSlot& slot, PrepareWindows& windows, WaitClock& clock,
                            const PrepareScope& scope) {
  const std::string request_id = begin_install_prepare(slot, windows, scope);
  core::Status outcome = wait_for_install_prepare(slot, windows, request_id, clock, scope);
  slot.clear(request_id);
  return outcome;
}

InstallPrepareWindowStatus window_status_from_report(bool failed, std::optional<std::string> message) {
  if (!failed) return InstallPrepareWindowStatus::ready();
  return InstallPrepareWindowStatus::failure(message ? std::move(*message)
                                                     : std::string("窗口未能完成安装前保存"));
}

}  // namespace updater
