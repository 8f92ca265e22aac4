#pragma once

// The desktop shell's shared state: what the visibility shortcut hid,
// which accelerator means which shortcut action, and whether the
// application is ending itself. One instance per application,
// used from any thread.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop/shortcut_bindings.hpp"

namespace desktop {

class RuntimeState {
 public:
  // Set once, just before the application ends itself (tray quit, main
  // window closed without close-to-tray, an applied update); it lets the
  // main window's close through instead of hiding it.
  std::atomic<bool> quitting{false};
  // True while hidden_window_labels holds windows hidden and not yet
  // brought back.
  std::atomic<bool> windows_hidden{false};
  // True while the save round that a quit signal started waits.
  std::atomic<bool> signal_round{false};
  // Set when set-up failed: the start is ending behind its message, and
  // no window of it is to be shown any more.
  std::atomic<bool> start_failed{false};

  // The labels hidden last, in the order they were hidden, emptied; absent
  // when nothing is hidden (the list is then not touched).
  std::optional<std::vector<std::string>> take_hidden_window_labels();
  // Replaces what was hidden; `labels` is never empty.
  void store_hidden_window_labels(std::vector<std::string> labels);
  // While windows are hidden: `label` joins them (once) and true is
  // returned, so it stays hidden until they are brought back.
  bool hold_hidden_window(const std::string& label);

  // A notepad or tile whose close its page is running: a ticket when none
  // was running for `label`, which is then marked until `end_surface_close`.
  std::optional<std::uint64_t> begin_surface_close(const std::string& label);
  // Ends whichever close is marked for `label`.
  void end_surface_close(const std::string& label);
  // Ends the close of `ticket`; false when another one took its place, or
  // none is marked any more.
  bool end_surface_close(const std::string& label, std::uint64_t ticket);

  // The accelerators registered for the two shortcut actions.
  ShortcutBindings shortcut_bindings;
  ShortcutAction shortcut_action(const framework::Accelerator& accelerator) const {
    return shortcut_bindings.action_for(accelerator);
  }

 private:
  std::mutex hidden_mu_;
  std::vector<std::string> hidden_window_labels_;
  std::mutex closing_mu_;
  std::map<std::string, std::uint64_t> closing_surfaces_;
  std::uint64_t last_close_ticket_ = 0;
};

}  // namespace desktop
