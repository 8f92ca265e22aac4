#pragma once

// Window geometry: the bounds the page sends with its window commands, how
// a window is to be opened, and the size a new notepad or tile gets.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "core/strict_json.hpp"

namespace desktop {

// Outer position and inner size, physical pixels.
struct WindowBounds {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;

  bool operator==(const WindowBounds&) const = default;
};

// An object with the four keys (others ignored, none twice) or an array
// x, y, width, height. Failures name "struct WindowBounds".
bool read_window_bounds(core::strict_json::Reader& reader, WindowBounds& out);
// The same over a parsed argument; null means no bounds. The failure text
// is the reader's message.
core::Result<std::optional<WindowBounds>> window_bounds_from_json(const nlohmann::json& value);

struct WindowSpec {
  std::string url;  // on our own origin, "index.html?…"
  std::string title;
  double width = 0, height = 0;          // a new window's inner size, logical
  double min_width = 0, min_height = 0;  // logical
  std::optional<WindowBounds> bounds;    // applied after opening
  bool decorations = true;
  bool always_on_top = false;
  bool shadow = true;
  bool skip_taskbar = false;
};

// The size a new notepad or tile window gets, logical pixels.
struct SurfaceSpecs {
  static constexpr double kDefaultSize = 260;
  static constexpr double kMinimumSize = 220;
  double width = kDefaultSize, height = kDefaultSize;
  double min_width = kMinimumSize, min_height = kMinimumSize;
};

// Physical pixels to the logical size remembered in the configuration:
// nearest integer, halves away from zero, held to 0..4294967295.
std::uint32_t remembered_dimension(double physical, double scale);

}  // namespace desktop
