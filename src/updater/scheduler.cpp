/*
 * Runs automatic update checks from a detached background thread. The loop polls, reports a
 * failure to stderr and to the host as an event, and sleeps before the next poll. Each poll loads
 * the settings again, so a changed choice counts from the next poll without a restart.
 */
#include "updater/scheduler.hpp"

#include <chrono>
#include <cstdio>
#include <thread>

namespace updater::scheduler {

namespace {

constexpr std::chrono::seconds kFirstPoll{3};
constexpr std::chrono::seconds kPollEvery{60};

void report_failure(commands::UpdateHost& host, const core::AppError& error) {
  std::fprintf(stderr, "failed to run automatic update check: %s\n", error.display().c_str());
  std::fflush(stderr);
  host.emit("update://auto-check-error", UpdateErrorDto::from_error(error, std::string("retry")).to_json());
}

}  // namespace

bool auto_check_due(const StoredUpdateSettings& settings, core::Timestamp now) {
  if (!settings.auto_check) return false;
  // A missing time means no check was recorded yet, so one is due at once.
  if (!settings.last_auto_check_at) return true;
  const auto elapsed = now - *settings.last_auto_check_at;
  // With an interval of 24, a check at 10:00 is due again at exactly 10:00 the next day, not
  // before.
  return elapsed >= std::chrono::hours(settings.check_interval_hours);
}

core::Status poll_auto_check(UpdaterState* state, commands::UpdateHost& host, core::Timestamp now) {
  if (!state) return {};
  QP_TRY_ASSIGN(const StoredUpdateSettings stored, settings::load(state->paths()));
  if (!auto_check_due(stored, now)) return {};
  auto checked = commands::run_automatic_update_check(*state, host);
  if (!checked.ok() && checked.error().code != "updateAlreadyRunning") return std::move(checked).error();
  return {};
}

void start_auto_check_scheduler(std::shared_ptr<commands::UpdateHost> host,
                                std::shared_ptr<UpdaterState> state) {
  // The lambda owns both pointers, so host and state live as long as the detached thread does.
  std::thread([host = std::move(host), state = std::move(state)] {
    std::this_thread::sleep_for(kFirstPoll);
    for (;;) {
      try {
        if (auto polled = poll_auto_check(state.get(), *host, core::now_utc()); !polled.ok()) {
          report_failure(*host, polled.error());
        }
      } catch (const std::exception& e) {
        // This thread must outlive any one bad poll.
        report_failure(*host, core::AppError("internal", e.what()));
      }
      std::this_thread::sleep_for(kPollEvery);
    }
  }).detach();
}

}  // namespace updater::scheduler
