#pragma once

// What the desktop shell needs of the application: windows by label,
// events, the main thread and the shared state. The framework's windows
// implement it (framework_host.hpp); tests use a fake. Every operation may
// be called from any thread; window operations run on the main thread and
// the caller waits for them.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "framework/app_context.hpp"
#include "framework/pointer.hpp"
#include "framework/shared_state.hpp"

namespace desktop {

struct PhysicalSize {
  std::uint32_t width = 0, height = 0;
};

class Host {
 public:
  virtual ~Host() = default;

  virtual framework::SharedState& state() = 0;

  // --- windows ------------------------------------------------------------
  virtual bool has_window(const std::string& label) = 0;
  virtual std::vector<std::string> window_labels() = 0;
  // Builds a window of ours, hidden unless the config says otherwise.
  virtual core::Status build_window(const framework::WindowConfig& config) = 0;
  virtual core::Status set_title(const std::string& label, const std::string& title) = 0;
  // Physical pixels; the outer frame's top-left corner.
  virtual core::Status set_outer_position(const std::string& label, std::int32_t x, std::int32_t y) = 0;
  virtual core::Status set_inner_size(const std::string& label, PhysicalSize size) = 0;
  virtual core::Status set_logical_inner_size(const std::string& label, double width, double height) = 0;
  virtual core::Status set_shadow(const std::string& label, bool shadow) = 0;
  virtual core::Status unminimize(const std::string& label) = 0;
  virtual core::Status show(const std::string& label) = 0;
  virtual core::Status hide(const std::string& label) = 0;
  // The hidden window of `label` paints its page once where nobody sees
  // it, so that showing it later costs no first paint. Queued.
  virtual void paint_unseen(const std::string& label) = 0;
  virtual core::Status focus(const std::string& label) = 0;
  // The same close request as the window manager's: the window event
  // handler sees it and may keep the window, or hand the close to its
  // page. Queued on the main loop; fails only when it cannot be delivered.
  virtual core::Status request_close(const std::string& label) = 0;
  // Destroys the window without a close request (nothing of it is saved).
  virtual void destroy_window(const std::string& label) = 0;
  // The window stays, but its page let go of what it showed.
  virtual void page_let_go(const std::string& label) = 0;
  virtual core::Result<bool> is_visible(const std::string& label) = 0;
  virtual core::Result<bool> is_focused(const std::string& label) = 0;
  virtual core::Result<PhysicalSize> inner_size(const std::string& label) = 0;
  virtual core::Result<double> scale_factor(const std::string& label) = 0;

  // The mouse pointer and the monitor under it; absent without a pointer.
  virtual std::optional<framework::PointerPlace> pointer_place() = 0;

  // --- events and threads -------------------------------------------------
  virtual void emit(const std::string& event, const nlohmann::ordered_json& payload) = 0;
  // To the page of `label` alone; nothing when there is no such window.
  virtual void emit_to(const std::string& label, const std::string& event, const nlohmann::ordered_json& payload) = 0;
  // Calls `then` on the main thread once the page of `label` listens to
  // `event`: at once when it does already.
  virtual void when_listening(const std::string& label, const std::string& event, std::function<void()> then) = 0;
  virtual void post_to_main(std::function<void()> task) = 0;
  // A short-lived thread sleeps for `delay`, then posts `task` to the main
  // thread.
  virtual void post_after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
  // Ends the main loop with `code`.
  virtual void exit(int code) = 0;
  virtual bool page_listens(const std::string& label, const std::string& event) = 0;
  // Every listening page stores its pending edits; `done` runs on the main
  // thread with the outcome (see updater/save_round.hpp).
  virtual void run_save_round(std::function<void(core::Status)> done) = 0;
  // The same round for the page of `label` alone, asked through `event`.
  virtual void run_window_round(const std::string& label, const std::string& event,
                                std::function<void(core::Status)> done) = 0;
};

}  // namespace desktop
