#pragma once

// One window of ours: a GTK window holding one WebKit view that shows our
// page. Created and used on the main thread only.

#include <cstdint>
#include <deque>
#include <optional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app_context.hpp"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace framework {

class Application;

struct PhysicalPosition {
  int x = 0, y = 0;
};
struct PhysicalSize {
  int width = 0, height = 0;
};

class Window {
 public:
  Window(Application& app, const WindowConfig& config, WebKitWebView* related);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const std::string& label() const { return label_; }
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }
  bool own_web_process() const { return own_web_process_; }

  void show();
  // Maps a hidden window once where nobody sees it, long enough for its
  // page to paint, then hides it again: a window's first showing otherwise
  // waits for the engine's first paint. Not visible meanwhile.
  void paint_unseen();
  void hide();
  // Asks to close, as the window manager's close button does: the window
  // event listener may prevent it; otherwise the window is destroyed.
  // `by_page` tells the listener that the window's own page asked.
  void close(bool by_page = false);
  void destroy();
  void minimize();
  void unminimize();
  void maximize();
  void unmaximize();
  void toggle_maximize();
  void set_focus();
  void set_always_on_top(bool on);
  void set_title(const std::string& title);
  void set_position(PhysicalPosition p);
  void set_size(PhysicalSize s);
  void start_dragging();
  // "East", "North", "NorthEast", "NorthWest", "South", "SouthEast",
  // "SouthWest", "West"; false for anything else.
  bool start_resize_dragging(std::string_view direction);

  bool is_visible() const;
  bool is_maximized() const;
  bool is_minimized() const;
  bool is_focused() const;
  bool is_fullscreen() const;
  bool is_decorated() const;
  bool is_resizable() const;
  bool is_always_on_top() const { return always_on_top_; }
  std::string title() const;
  double scale_factor() const;
  PhysicalPosition outer_position() const;
  PhysicalPosition inner_position() const;
  PhysicalSize inner_size() const;
  PhysicalSize outer_size() const;

  // Loads a path (and query) of our own origin: "index.html?view=notepad".
  void navigate(std::string_view app_path);
  // True when the view shows our own page (the only one allowed to call).
  bool shows_app_origin() const;
  // Runs script in the page; the answer is dropped.
  void evaluate(const std::string& script);

  // The window system's times (milliseconds) of the view's latest pointer
  // press and of the latest key press the view had before it (none when no
  // key came first). The engine hands the page one key at a time but a
  // press beside them, so a press can reach the page before keys typed
  // ahead of it; the page tells them apart by these times.
  struct PressAfterKeys {
    unsigned press = 0;
    std::optional<unsigned> key;
  };
  const PressAfterKeys& last_press() const { return last_press_; }

  // Key presses handed to the view since its page last loaded. Keys the
  // engine still holds for a busy page reach it later than a close or a
  // save request sent now; the page waits for this many before it saves.
  std::uint64_t keys_given() const { return keys_given_; }

  // Listeners the page has registered (event name -> handler ids).
  std::multimap<std::string, long long, std::less<>>& listeners() { return listeners_; }

  // Internal: signal handlers of the GTK and WebKit objects.
  struct Signals;

 private:
  friend struct Signals;
  void emit_resize_if_changed();
  void end_unseen_paint(bool timer_done = false);
  // See-through only while a compositor can show it.
  void follow_compositing();
  // Where the window manager shows the window, in the window's own units.
  struct Placement {
    int x = 0, y = 0, width = 0, height = 0;
    bool above = false;
    std::optional<std::uint32_t> desktop;
  };
  Placement placement() const;

  Application& app_;
  std::string label_;
  bool own_web_process_ = false;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* ucm_ = nullptr;
  bool always_on_top_ = false;
  bool transparent_ = false;
  bool destroyed_ = false;
  PhysicalSize last_size_{};
  PhysicalPosition last_position_{};
  bool leave_pending_ = false;
  bool dropping_ = false;
  // The timer of the unseen paint under way.
  unsigned unseen_timer_ = 0;
  // Key events the view handed to the engine, to tell the engine's copies
  // of them; the oldest go once there are many.
  struct KeySeen {
    int type = 0;
    unsigned time = 0;
    unsigned code = 0;
    bool operator==(const KeySeen&) const = default;
  };
  std::deque<KeySeen> keys_sent_;
  bool key_is_copy_ = false;
  std::optional<unsigned> last_key_time_;
  PressAfterKeys last_press_{};
  std::uint64_t keys_given_ = 0;
  std::multimap<std::string, long long, std::less<>> listeners_;
};

}  // namespace framework
