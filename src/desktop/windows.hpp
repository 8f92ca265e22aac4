#pragma once

// Opening, showing and closing the application's windows: the main window,
// notepads (with their pool of standby windows) and tiles. Everything here
// works through a Host, from the main thread or a worker.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/locales.hpp"
#include "core/result.hpp"
#include "desktop/geometry.hpp"
#include "desktop/host.hpp"
#include "services/notes/config.hpp"

namespace desktop {

// The configuration as stored now; nothing is cached, so a change applies
// to the next window opened.
core::Result<services::notes::AppConfig> load_config();
// As load_config, but a failure's message starts with the full path of
// "config.json": whoever reads it learns which file to mend.
core::Result<services::notes::AppConfig> load_config_naming_file();
// Simplified Chinese when the configuration cannot be read.
locales::Locale configured_locale();

// --- windows -----------------------------------------------------------

// Moves, then sizes. A zero width or height keeps the window's size.
core::Status apply_window_bounds(Host& host, const std::string& label, const std::optional<WindowBounds>& bounds);
// 260 x 260, or the size of the focused (else the first) visible surface
// window, or the remembered size, each side at least 220.
SurfaceSpecs saved_surface_specs(Host& host);
// Remembers a surface window's logical size in the configuration when
// remembering is on; failures are dropped.
void save_surface_size(Host& host, const std::string& label);
// Re-shows the window of `label` (title, bounds, shadow, unminimize, show,
// focus) or builds it hidden; its page shows a new surface itself.
core::Result<std::string> open_or_focus_window(Host& host, const std::string& label, const WindowSpec& spec);
core::Status show_main_window(Host& host);
// Gives up what the visibility shortcut hid: once every page has saved,
// hidden notepads and tiles are closed (their sizes saved); the main window
// is left alone. When a page cannot save, they are all shown again.
void clear_hidden_window_state(Host& host);
// Shows the windows again; the main window, else the first, gets focus.
void bring_back_windows(Host& host, const std::vector<std::string>& labels);

// What a save round that fails keeps from happening; the failing window's
// page names it to the user.
enum class RoundFor { Quit, ClosingHidden, ClosingWindow };

// Sent to the page of the window a failed save round brings forward, with
// the round's error record (details "windowLabel", "reason", "round").
inline constexpr const char* kSaveRoundFailedEvent = "save-round-failed";

// A save round of the shell, named `round` in its log lines. `go_on` runs
// once every page has saved, and also when the wait ran out (then with
// false, after the windows that did not answer are logged): a page that
// never answers must not hold the application. When a page could not
// save, `failed` runs instead and that page's window comes forward, where
// its page says what could not be done and why.
void after_save_round(Host& host, std::string round, RoundFor goal, std::function<void(bool answered)> go_on,
                      std::function<void()> failed = {});

// SIGTERM, SIGINT or SIGHUP (logout, shutdown, Ctrl+C): the application
// ends as tray "Quit" ends it, after the save round. A second one while
// that round waits ends it at once, with 128 plus the signal's number, and
// so does a round whose pages did not all answer: their text may be lost.
void end_on_signal(Host& host, int signal);

// Sent to a notepad or tile page whose window is closed from outside it:
// the page runs its own close (saving first) and answers like a save round.
inline constexpr const char* kSurfaceCloseEvent = "surface://close-requested";
// A notepad or tile whose page has saved already: its size is remembered
// and the window goes without another close request.
void close_surface_now(Host& host, const std::string& label);

// A close request comes from the window manager or the application, or
// from the window's own page. A page may also ask to show or focus a
// window (a new pad reveals itself once drawn).
enum class WindowEventKind { CloseRequested, PageCloseRequested, PageShowRequested, Destroyed, Other };
// Every event of every window passes here, on the main thread. Sets
// `prevent` when a close or a page's show must not go through.
void handle_window_event(Host& host, const std::string& label, WindowEventKind kind, bool& prevent);

// --- notepads and tiles ------------------------------------------------

inline constexpr std::chrono::milliseconds kHandOutReplenishDelay{100};

// With a note id, that note's notepad (re-shown when open). Without, a
// standby window from the pool when one is there, else a new empty pad.
core::Result<std::string> open_notepad_window_now(Host& host, const std::optional<std::string>& note_id,
                                                  const std::optional<WindowBounds>& bounds);
core::Result<std::string> open_tile_window_now(Host& host, const std::string& note_id,
                                               const std::optional<WindowBounds>& bounds);
// True: the tile is now open; false: it has been asked to close.
core::Result<bool> toggle_tile_window_now(Host& host, const std::string& note_id,
                                          const std::optional<WindowBounds>& bounds);
// Shows the main window, then tells its page to open the note (once the
// page listens, when it does not yet).
core::Status open_note_in_editor(Host& host, const std::string& note_id);

// --- the pool ----------------------------------------------------------

// A short-lived thread waits `delay`, then the main thread builds at most
// one standby window when the pool has room.
void schedule_notepad_replenish(Host& host, std::chrono::milliseconds delay);
// The main-thread half of it.
void replenish_notepad_pool(Host& host);
// A notepad the user closed: its size remembered, hidden, and back in the
// pool when there is room, else closed. Only "notepad-" labels.
core::Status recycle_notepad_window(Host& host, const std::string& label);

}  // namespace desktop
