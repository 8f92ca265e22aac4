#include "framework/gtk/memory_pressure.hpp"

#include <webkit2/webkit2.h>

namespace framework {

// By default the engine judges by the whole machine's memory, which a notes
// app never comes near, and the web process then keeps what closed windows'
// pages left. A closed quick note or tile leaves garbage and freed pages that
// only a collection and a trim give back; at about 85 MiB that happens every
// poll, which keeps the process near what its open pages use. Each poll
// reads the process's whole memory map on the thread that draws every page
// and holds every window for 25-55 ms, so it comes no oftener than the
// engine's own default: every 10 s it fell on about one autosave in six.
const WebMemoryLimits kWebMemoryLimits{256, 0.33, 0.8, 30};

WebKitMemoryPressureSettings* web_memory_pressure_settings(const WebMemoryLimits& limits) {
  WebKitMemoryPressureSettings* s = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(s, limits.limit_mib);
  // The engine refuses a conservative mark at or above the strict one it
  // holds at that moment, and a strict mark at or below the conservative
  // one: the mark that moves away from the other goes first.
  if (limits.conservative < webkit_memory_pressure_settings_get_strict_threshold(s)) {
    webkit_memory_pressure_settings_set_conservative_threshold(s, limits.conservative);
    webkit_memory_pressure_settings_set_strict_threshold(s, limits.strict);
  } else {
    webkit_memory_pressure_settings_set_strict_threshold(s, limits.strict);
    webkit_memory_pressure_settings_set_conservative_threshold(s, limits.conservative);
  }
  webkit_memory_pressure_settings_set_kill_threshold(s, 0);
  webkit_memory_pressure_settings_set_poll_interval(s, limits.poll_seconds);
  return s;
}

}  // namespace framework
