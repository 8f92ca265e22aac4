#pragma once

// Full collections of each web process's script heap at quiet times,
// through the extension we hand the engine (web_extension/collector.cpp).

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "framework/quiet_collection.hpp"
#include "framework/web_processes.hpp"

typedef struct _GCancellable GCancellable;
typedef struct _GObject GObject;
typedef struct _GAsyncResult GAsyncResult;
typedef struct _WebKitWebContext WebKitWebContext;

namespace framework {

class Application;
class Window;

class WebCollection {
 public:
  // `background`: commands pages send on a timer, which are no sign of use.
  WebCollection(Application& app, std::set<std::string, std::less<>> background);
  ~WebCollection();
  WebCollection(const WebCollection&) = delete;
  WebCollection& operator=(const WebCollection&) = delete;

  // Before the first page: writes the extension out and points the engine
  // at it. When that cannot be done the app runs without it, and says so.
  void load(WebKitWebContext* context, std::string_view identifier);

  void window_closed();
  // A key, a click or a command in window `w`.
  void activity(const Window& w);
  void command(const Window& w, std::string_view name) {
    if (!background_.count(name)) activity(w);
  }

 private:
  static int on_timer(void* self);
  struct Asked;
  static void on_reply(GObject* view, GAsyncResult* result, void* data);
  void arm();
  void request(QuietCollection::Turn turn);

  Application& app_;
  const std::set<std::string, std::less<>> background_;
  QuietCollection quiet_;
  bool loaded_ = false;
  CollectionAsks asks_;
  // When each process last let go of the engine's caches.
  std::map<std::string, QuietCollection::Clock::time_point, std::less<>> relieved_;
  unsigned timer_ = 0;
  QuietCollection::Clock::time_point timer_due_{};
  int closes_ = 0;  // since the last request, for the log
  GCancellable* cancel_ = nullptr;
};

}  // namespace framework
