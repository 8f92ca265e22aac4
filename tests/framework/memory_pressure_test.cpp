#include "framework/gtk/memory_pressure.hpp"

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

namespace {

// The engine keeps a threshold only when it stays on its side of the other
// one it holds at that moment, and says no more than a warning when it does
// not: the web process would then give memory back at a mark nobody chose.
TEST(WebMemoryLimits, TheEngineKeepsEveryMarkAskedFor) {
  const struct {
    const char* name;
    framework::WebMemoryLimits limits;
  } cases[] = {
      {"the application's own", framework::kWebMemoryLimits},
      {"both marks above the engine's defaults", {256, 0.6, 0.8, 10}},
      {"both marks below the engine's defaults", {512, 0.2, 0.3, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WebKitMemoryPressureSettings* s = framework::web_memory_pressure_settings(c.limits);
    EXPECT_EQ(webkit_memory_pressure_settings_get_memory_limit(s), c.limits.limit_mib);
    EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_conservative_threshold(s), c.limits.conservative);
    EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_strict_threshold(s), c.limits.strict);
    EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_kill_threshold(s), 0);
    EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_poll_interval(s), c.limits.poll_seconds);
    webkit_memory_pressure_settings_free(s);
  }
}

}  // namespace
