#pragma once

// Native message dialogs: the page's alert and confirm, the dialog plugin's
// message box, and whatever else has to tell or ask the user outside a page.

#include <functional>
#include <string>

namespace framework {

class Window;

struct MessageDialog {
  enum Kind { Info, Warning, Error, Question };
  std::string title;  // empty: the toolkit's own
  std::string message;
  std::string detail;  // a second, smaller block under the message; may be empty
  Kind kind = Info;
  bool cancel = false;  // OK and Cancel; otherwise OK alone
  // With Cancel: whether OK is the answer that loses nothing. That answer is
  // the default and focused one, so a key typed as the dialog appears cannot
  // choose loss.
  bool keep_ok = false;
};

// Shows the dialog over `parent` (nullptr: on its own) and returns at once,
// without running a loop of its own. `done` runs once on the main thread:
// true for OK, false for Cancel, Escape, the window manager's close or the
// parent going away first.
void show_message_dialog(Window* parent, const MessageDialog& dialog, std::function<void(bool ok)> done);

// The same, returning once the dialog is answered, with its answer; the
// main loop runs meanwhile, also when there is none yet (start-up).
bool run_message_dialog(Window* parent, const MessageDialog& dialog);

}  // namespace framework
