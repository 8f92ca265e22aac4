#pragma once

// What the two global shortcuts do: a quick notepad, or hiding every
// visible window and bringing the same ones back on the next press.

#include "desktop/host.hpp"
#include "framework/global_shortcuts.hpp"

namespace desktop {

// The handler of every registered accelerator: a press queues its action
// on the main thread; a release does nothing.
void handle_hotkey(Host& host, const framework::Accelerator& accelerator, bool pressed);

// A new empty notepad; a failure is reported on standard error.
void quick_note_action(Host& host);

// Hides every visible window and records them; with windows recorded,
// brings back those that still exist and focuses the main window when it
// is among them, else the first one. With nothing visible it shows the
// main window.
void toggle_visibility(Host& host);

}  // namespace desktop
