#pragma once

// Native message dialogs: the page's alert and confirm, the dialog plugin's
// message box, and whatever else has to tell or ask the user outside a page.

#include <functional>
#include <optional>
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
  // Set for a page's question: the answer given for the user when the
  // application must hear from every page before it goes on (see
  // answer_page_questions). Over a window only.
  std::optional<bool> unattended_answer;
};

// Shows the dialog over `parent` (nullptr: on its own) and returns at once,
// without running a loop of its own. `done` runs once on the main thread:
// true for OK, false for Cancel, Escape, the window manager's close or the
// parent going away first.
void show_message_dialog(Window* parent, const MessageDialog& dialog, std::function<void(bool ok)> done);

// The same, returning once the dialog is answered, with its answer; the
// main loop runs meanwhile, also when there is none yet (start-up).
bool run_message_dialog(Window* parent, const MessageDialog& dialog);

// Answers every page question still open over any window with its
// unattended answer, as if the user had chosen it; returns how many. A
// page's own confirm holds its web process still until it is answered, and
// every page sharing that process with it: only then can they take a
// request. Main thread.
int answer_page_questions();

}  // namespace framework
