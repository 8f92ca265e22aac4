/*
 * Delivers Unix signals through GLib's main loop, so the handler runs as ordinary code, not in
 * async-signal context.
 */
#include "framework/signals.hpp"

#include <glib-unix.h>

#include <memory>

namespace framework {

namespace {

struct Watch {
  int signal;
  std::shared_ptr<std::function<void(int)>> on_signal;
};

gboolean on_source(gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  (*watch->on_signal)(watch->signal);
  // Keeps the source, so a repeated signal is delivered too.
  return G_SOURCE_CONTINUE;
}

}  // namespace

void watch_signals(std::initializer_list<int> signals, std::function<void(int)> on_signal) {
  // One handler serves every signal; the last Watch deleted frees it.
  auto shared = std::make_shared<std::function<void(int)>>(std::move(on_signal));
  for (int signal : signals) {
    g_unix_signal_add_full(G_PRIORITY_HIGH, signal, on_source, new Watch{signal, shared},
                           [](gpointer data) { delete static_cast<Watch*>(data); });
  }
}

}  // namespace framework
