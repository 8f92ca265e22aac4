#pragma once

// What the framework's own GTK sources share about the application.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/application.hpp"
#include "framework/gtk/web_collection.hpp"

typedef struct _GMainLoop GMainLoop;

namespace framework {

struct Application::Internal {
  Application* owner = nullptr;
  WebKitWebContext* web_context = nullptr;
  WebKitSettings* settings = nullptr;
  GMainLoop* loop = nullptr;
  bool exit_requested = false;
  bool reporting_setup_failure = false;
  std::unique_ptr<WebCollection> collection;
  std::vector<std::function<void(const std::string&, const std::string&)>> listen_observers;

  Window* window_for_view(WebKitWebView* view) const;
  // The window event listener given to the builder (may be empty).
  void window_event(Window& w, WindowEvent& ev) const {
    if (owner->window_listener_) owner->window_listener_(w, ev);
  }
  void window_destroyed(Window& w) { owner->window_destroyed(w); }
};

}  // namespace framework
