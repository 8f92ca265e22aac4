#pragma once

// The save round as the desktop shell uses it before tray "Quit", closing
// the main window without close-to-tray, and the visibility toggle's
// closing of windows: every listening page is asked to save its pending
// edits and the caller goes on once all answered, one failed, or the
// bounded wait ran out (see wait_for_install_prepare).
//
// The application registers one as shared state:
//   app.state().get<updater::SaveRound>()->run([](core::Status saved) {...});
// Call `run` on the main thread. The wait itself runs on a worker, because
// the pages' answers arrive as commands on the main thread; `then` is
// called on the main thread with the outcome:
//   - success: every asked page has saved (or had nothing to save);
//   - "updateInstallSaveFailed": a page could not save (details
//     "requestId", "windowLabel"), or another round replaced this one;
//   - "updateInstallSaveTimedOut": pages still pending at the limit.
// What to do on a failure is the caller's choice; the message is the
// page's own text and fit to show.

#include <functional>

#include "core/result.hpp"
#include "framework/interfaces.hpp"
#include "updater/install_prepare.hpp"

namespace updater {

class SaveRound {
 public:
  virtual ~SaveRound() = default;
  virtual void run(std::function<void(core::Status)> then) = 0;
};

// The real round on the updater's session slot. Rounds share that one
// slot with an update installation: a newer round makes the older one end
// with "updateInstallSaveFailed".
class PageSaveRound final : public SaveRound {
 public:
  PageSaveRound(InstallPrepareSlot& slot, PrepareWindows& windows, framework::Tasks& tasks,
                WaitClock& clock = system_wait_clock())
      : slot_(slot), windows_(windows), tasks_(tasks), clock_(clock) {}

  void run(std::function<void(core::Status)> then) override;

 private:
  InstallPrepareSlot& slot_;
  PrepareWindows& windows_;
  framework::Tasks& tasks_;
  WaitClock& clock_;
};

}  // namespace updater
