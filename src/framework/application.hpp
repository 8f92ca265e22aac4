#pragma once

// The running application on GTK 3 + WebKitGTK: windows by label, the app
// scheme and asset protocol, the bridge, events, plugins and the loop.
// Everything here is called on the main thread unless it says otherwise.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/result.hpp"
#include "framework/app_context.hpp"
#include "framework/asset_scope.hpp"
#include "framework/interfaces.hpp"
#include "framework/router.hpp"
#include "framework/shared_state.hpp"
#include "framework/tasks.hpp"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitSettings WebKitSettings;
typedef struct _WebKitWebView WebKitWebView;

namespace framework {

class Application;
class Window;

struct WindowEvent {
  // ShowRequested: a page asked to show or focus a window.
  enum Kind { CloseRequested, ShowRequested, Destroyed, Resized, Moved, Focused, Unfocused };
  Kind kind;
  int width = 0, height = 0;  // Resized: inner size, physical pixels
  int x = 0, y = 0;           // Moved: outer position, physical pixels

  // CloseRequested only: keep the window open.
  void prevent_close() { close_prevented = true; }
  bool close_prevented = false;
  // ShowRequested only: leave the window as it is.
  void prevent_show() { show_prevented = true; }
  bool show_prevented = false;
  // CloseRequested only: the window's own page asked for the close, not
  // the window manager or the application.
  bool by_page = false;
};
using WindowEventListener = std::function<void(Window&, WindowEvent&)>;

// Returns an error text to end the start, or nothing.
using SetupHook = std::function<core::Status(Application&)>;
// Told why the setup hook failed, once that is on standard error and
// before run() returns.
using SetupFailureHook = std::function<void(Application&, const core::AppError&)>;

// A framework plugin: registers its commands (and does its start-up work)
// when the application is built, in registration order, before any window.
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string name() const = 0;
  virtual core::Status init(Application& app) = 0;
};

// The exit status of a start whose setup hook failed.
inline constexpr int kSetupFailedStatus = 1;

class Builder {
 public:
  Builder& plugin(std::unique_ptr<Plugin> p);
  Builder& setup(SetupHook hook);
  Builder& on_setup_failure(SetupFailureHook hook);
  Builder& on_window_event(WindowEventListener listener);
  Builder& invoke_handler(InvokeHandler handler);
  // The title of the page's alert and confirm dialogs, asked each time one
  // is shown; without one they carry the product name.
  Builder& dialog_title(std::function<std::string()> title);
  // Commands pages send on a timer: they are no sign that someone is using
  // the application.
  Builder& background_commands(std::set<std::string, std::less<>> names);

  // Opens the display, the web context and the schemes, initialises the
  // plugins and creates the windows the context declares (hidden ones stay
  // hidden). A failure is the reason the application cannot start.
  core::Result<std::unique_ptr<Application>> build(Context context) &&;

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
  SetupHook setup_;
  SetupFailureHook setup_failure_;
  WindowEventListener window_listener_;
  InvokeHandler invoke_;
  std::function<std::string()> dialog_title_;
  std::set<std::string, std::less<>> background_commands_;
};

class Application final : public EventSink, public Tasks {
 public:
  ~Application() override;

  // Runs the setup hook, then the loop until exit(); returns the exit status.
  // A failed setup hook is reported on standard error and to the failure
  // hook, and ends with kSetupFailedStatus.
  int run();
  // Any thread: ends the loop with `code` once control is back in it. While
  // the failure hook runs there is no loop of ours to end: the process ends
  // there and then, with kSetupFailedStatus whatever `code` says.
  void exit(int code);

  const Context& context() const { return context_; }
  bool automation() const { return automation_; }
  std::string dialog_title() const { return dialog_title_ ? dialog_title_() : context_.product_name; }

  // --- windows -------------------------------------------------------------
  Window* get_window(std::string_view label) const;
  std::vector<Window*> windows() const;
  // Creates a window of ours with its own view: in a web process of its own
  // when its config says so, otherwise in the one the other windows without
  // it share (a fresh one when none of them is alive). Fails on a taken or
  // invalid label.
  core::Result<Window*> create_window(const WindowConfig& config);

  // --- events (EventSink; any thread) -------------------------------------
  void emit(const std::string& event, const nlohmann::ordered_json& payload) override;
  void emit_to(const std::string& window_label, const std::string& event,
               const nlohmann::ordered_json& payload) override;
  // Whether the page of `label` listens to `event` right now.
  bool has_listener(std::string_view label, std::string_view event) const;
  // Called after a page starts listening to an event (main thread).
  void on_listen(std::function<void(const std::string& label, const std::string& event)> observer);

  // --- threads (Tasks; any thread) ----------------------------------------
  void spawn(std::function<void()> task) override { pool_.spawn(std::move(task)); }
  void spawn_apart(std::function<void()> task) override { std::thread(std::move(task)).detach(); }
  void post_to_main(std::function<void()> task) override { framework::post_to_main(std::move(task)); }

  // --- the rest ------------------------------------------------------------
  // Application-wide shared objects (any thread).
  SharedState& state() { return state_; }
  // A window's page let go of what it showed while the window stays (a
  // quick note back in its pool): the web process's collection once the app
  // is left alone frees that, as it frees a closed window's page.
  void page_let_go();
  ScopeSet& asset_scope() { return scope_; }
  CommandRouter& router() { return router_; }
  Plugin* plugin(std::string_view name) const;

  // Internal: used by windows and plugins of the framework.
  struct Internal;
  Internal& internal() { return *internal_; }

 private:
  friend class Builder;
  friend class Window;
  explicit Application(Context context);

  void deliver(Window& w, const std::string& event, const nlohmann::ordered_json& payload);
  void window_destroyed(Window& w);

  Context context_;
  bool automation_ = false;
  ScopeSet scope_;
  SharedState state_;
  CommandRouter router_;
  WorkerPool pool_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  SetupHook setup_;
  SetupFailureHook setup_failure_;
  WindowEventListener window_listener_;
  std::function<std::string()> dialog_title_;
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
  std::unique_ptr<Internal> internal_;
  int exit_code_ = 0;
};

}  // namespace framework
