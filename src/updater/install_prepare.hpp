#pragma once

// The save handshake that runs before anything ends the application: every
// page that listens for "update://prepare-install" is asked to save its
// pending edits and answers through "update_install_prepare_report". The
// same round serves an update installation and the shell's own ways of
// quitting or hiding windows, so no edit is lost on any of them.

#include <chrono>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace updater {

inline constexpr const char* kPrepareInstallEvent = "update://prepare-install";

// One window's answer.
struct InstallPrepareWindowStatus {
  bool failed = false;
  std::string message;  // only when failed

  static InstallPrepareWindowStatus ready() { return {}; }
  static InstallPrepareWindowStatus failure(std::string message) { return {true, std::move(message)}; }
};

// What a poll of the session says; computed on demand.
struct InstallPrepareState {
  enum Kind { Pending, Ready, Failed, Expired };
  Kind kind = Expired;
  std::vector<std::string> pending;  // Pending: asked windows without an answer, label order
  std::string window_label;          // Failed
  std::string message;               // Failed
};

struct InstallPrepareSession {
  std::string request_id;
  std::set<std::string> expected_windows;
  std::map<std::string, InstallPrepareWindowStatus> reports;
};

// Sessions behind one mutex. Every operation names the session by its
// request id, so a round that was replaced or cleared can no longer touch
// its successor. The install-prepare slot holds one session at a time; the
// shell's save rounds keep one each, side by side, so none of them can
// expire another.
class InstallPrepareSlot {
 public:
  enum class Holds { OneSession, ManySessions };
  explicit InstallPrepareSlot(Holds holds = Holds::OneSession) : holds_(holds) {}

  // Adds a session awaiting `windows`; a one-session slot drops any other.
  void start(std::string request_id, std::set<std::string> windows);
  // Follows the windows now open: closed ones are no longer awaited (their
  // reports go with them), new ones are added. Returns the added labels in
  // label order; empty when `request_id` is not the current session.
  std::vector<std::string> sync(const std::string& request_id, const std::set<std::string>& open);
  // Kept only for the current session and a window it asked.
  void report(const std::string& request_id, const std::string& label, InstallPrepareWindowStatus status);
  InstallPrepareState poll(const std::string& request_id) const;
  void clear(const std::string& request_id);

 private:
  InstallPrepareSession* find(const std::string& request_id);
  const InstallPrepareSession* find(const std::string& request_id) const;

  Holds holds_;
  mutable std::mutex mu_;
  std::map<std::string, InstallPrepareSession> sessions_;
};

// The windows that take part in a round.
class PrepareWindows {
 public:
  virtual ~PrepareWindows() = default;
  // Labels of the windows whose page listens for `event` right now (hidden
  // ones and standby notepads included). A page that has not subscribed
  // yet could not answer, so it is not asked until it has.
  virtual std::vector<std::string> listening_labels(const std::string& event) = 0;
  // Sends `event` with `payload` to one window's page.
  virtual core::Status send_prepare_request(const std::string& label, const std::string& event,
                                            const nlohmann::ordered_json& payload) = 0;
  // Answers the questions the pages have open, each with the answer that
  // loses nothing: a page waiting for the user could not answer a round.
  virtual void answer_page_questions() = 0;
};

// Which pages a round asks, and with which event. Every page is asked to
// save through "update://prepare-install"; a round for one window asks
// that window's page alone, with the event its request needs.
struct PrepareScope {
  std::string event = kPrepareInstallEvent;
  std::optional<std::string> only;
};

// The monotonic clock of the wait, replaceable so tests need not sleep.
class WaitClock {
 public:
  virtual ~WaitClock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  virtual void sleep(std::chrono::milliseconds d) = 0;
};
WaitClock& system_wait_clock();

// Answers the pages' open questions, then starts a new session with every
// listening window and asks each of them; returns the request id.
std::string begin_install_prepare(InstallPrepareSlot& slot, PrepareWindows& windows,
                                  const PrepareScope& scope = {});
// Follows opened and closed windows and asks the new ones with the same id.
void sync_install_prepare_windows(InstallPrepareSlot& slot, PrepareWindows& windows,
                                  const std::string& request_id, const PrepareScope& scope = {});

// Waits until every asked window is ready (success), one failed
// ("updateInstallSaveFailed"), the session is gone ("updateInstallSaveFailed")
// or time runs out ("updateInstallSaveTimedOut"). The limit is 30 s plus 3 s
// per pending window, at most 120 s, and never shrinks. Questions the pages
// open meanwhile are answered at each pause, as the round's first ones are.
core::Status wait_for_install_prepare(InstallPrepareSlot& slot, PrepareWindows& windows,
                                      const std::string& request_id, WaitClock& clock,
                                      const PrepareScope& scope = {});

// One whole round: begin, wait, clear. Blocks; never call it on the main
// thread, which delivers the pages' answers.
core::Status run_save_round(InstallPrepareSlot& slot, PrepareWindows& windows,
                            WaitClock& clock = system_wait_clock(), const PrepareScope& scope = {});

// The report command's mapping: "ready" ignores the message; "failed"
// without one gets a fixed text.
InstallPrepareWindowStatus window_status_from_report(bool failed, std::optional<std::string> message);

}  // namespace updater
