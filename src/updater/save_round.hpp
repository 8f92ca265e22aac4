#pragma once

// The save round as the desktop shell uses it before tray "Quit", closing
// the main window without close-to-tray, the visibility toggle's closing
// of windows, and a notepad or tile closed from outside its page: the
// pages in scope are asked to save their pending edits and the caller
// goes on once all answered, one failed, or the bounded wait ran out (see
// wait_for_install_prepare).
//
// The application registers one as shared state:
//   app.state().get<updater::SaveRound>()->run({}, [](core::Status saved) {...});
// Call `run` on the main thread. The wait itself runs on a thread of its
// own, because the pages' answers arrive as commands on the main thread and
// a quit must not queue behind long commands on the pool; `then` is
// called on the main thread with the outcome (see shell_round_error):
//   - success: every asked page has saved (or had nothing to save);
//   - "saveRoundFailed": a page could not save (details "requestId",
//     "windowLabel", and "reason", the page's own text);
//   - "saveRoundTimedOut": pages still pending at the limit (details
//     "requestId", "pendingWindows", "pendingLabels", "timeoutSeconds").
// Before it asks, every open page question is answered with the answer
// that loses nothing. What to do on a failure is the caller's choice.

#include <functional>

#include "core/result.hpp"
#include "framework/interfaces.hpp"
#include "updater/install_prepare.hpp"

namespace updater {

// The outcome of run_save_round in the shell's own words: the install's
// texts speak of an install the user never started.
core::AppError shell_round_error(core::AppError error);

class SaveRound {
 public:
  virtual ~SaveRound() = default;
  virtual void run(const PrepareScope& scope, std::function<void(core::Status)> then) = 0;
};

// The real round, each in a session of its own in the shell's slot, so
// rounds running at once, and an install's preparation, leave each other
// alone.
class PageSaveRound final : public SaveRound {
 public:
  PageSaveRound(InstallPrepareSlot& slot, PrepareWindows& windows, framework::Tasks& tasks,
                WaitClock& clock = system_wait_clock())
      : slot_(slot), windows_(windows), tasks_(tasks), clock_(clock) {}

  void run(const PrepareScope& scope, std::function<void(core::Status)> then) override;

 private:
  InstallPrepareSlot& slot_;
  PrepareWindows& windows_;
  framework::Tasks& tasks_;
  WaitClock& clock_;
};

}  // namespace updater
