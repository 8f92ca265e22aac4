#pragma once

// What the two global shortcuts do: a quick notepad, or hiding every
// visible window and bringing the same ones back on the next press.

#include "desktop/geometry.hpp"
#include "desktop/host.hpp"
#include "framework/global_shortcuts.hpp"
#include "framework/pointer.hpp"

namespace desktop {

// The handler of every registered accelerator: a press queues its action
// on the main thread; a release does nothing.
void handle_hotkey(Host& host, const framework::Accelerator& accelerator, bool pressed);

// A new empty notepad; with "openAtCursor" on, placed at the pointer. A
// failure is reported on standard error.
void quick_note_action(Host& host);

// A notepad of `specs`' size with its corner at the pointer, moved back
// inside the monitor's work area where it would stick out.
WindowBounds notepad_bounds_at_pointer(const framework::PointerPlace& pointer, const SurfaceSpecs& specs);

// Hides every visible window and records them; with windows recorded,
// brings back those that still exist and focuses the main window when it
// is among them, else the first one. With nothing visible it shows the
// main window.
void toggle_visibility(Host& host);

}  // namespace desktop
