#pragma once

// When our web processes give memory back; each process of the context
// holds to these marks on its own.

typedef struct _WebKitMemoryPressureSettings WebKitMemoryPressureSettings;

namespace framework {

// Fractions of the limit: past `conservative` the engine drops its caches,
// collects and hands freed pages back every poll; past `strict` it also
// throws compiled code away. It is never killed for its size.
struct WebMemoryLimits {
  unsigned limit_mib;
  double conservative;
  double strict;
  unsigned poll_seconds;
};

extern const WebMemoryLimits kWebMemoryLimits;

// The engine's settings holding exactly these limits; free them with
// webkit_memory_pressure_settings_free.
WebKitMemoryPressureSettings* web_memory_pressure_settings(const WebMemoryLimits& limits = kWebMemoryLimits);

}  // namespace framework
