#include "framework/gtk/memory_pressure.hpp"

#include <webkit2/webkit2.h>

namespace framework {

// Past the conservative mark every poll drops the engine's caches and the
// next frame builds them again: 50-60 ms of every window held for an
// ordinary page, and for a note of a few megabytes (the process then holds
// 0.7-1.1 GiB) 5 s of laying the page out again, every poll. So the marks
// sit above what open pages use, on every machine alike; what closed
// windows leave is given back by the collection the application asks for
// once it is left alone after windows close. Each poll reads the process's
// whole memory map on the thread that draws every page and holds every
// window for 20-45 ms: at one poll every 30 s about one autosave in sixteen
// took one in, and those held the longest as a rule. With the marks
// this high a poll almost never finds anything to give back, so it comes
// every five minutes; a process pushed past the conservative mark by a note
// of many megabytes is relieved that much later.
const WebMemoryLimits kWebMemoryLimits{4096, 0.33, 0.8, 300};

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
