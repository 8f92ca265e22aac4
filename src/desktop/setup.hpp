#pragma once

#include <string>
#include <vector>

#include "core/result.hpp"

namespace framework {
class Application;
class Window;
struct WindowEvent;
}

namespace desktop {

// The desktop shell's start, once, on the main thread, as the setup hook's
// last step. `args` are the process's arguments, the executable first. A
// failure ends the start of the application.
core::Status setup_desktop(framework::Application& app, const std::vector<std::string>& args);

// The set-up failure hook: no page may be there to show why the start ends,
// so a native message box says it (after standard error did) and waits.
void report_setup_failure(framework::Application& app, const core::AppError& error);

// The application's window-event hook: every event of every window.
void handle_window_event(framework::Application& app, framework::Window& window, framework::WindowEvent& event);

}  // namespace desktop
