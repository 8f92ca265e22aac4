#pragma once

// Where the mouse pointer is, with the work area of the monitor under it.
// Main thread only.

#include <cstdint>
#include <optional>

namespace framework {

struct PointerPlace {
  // Physical pixels, like window positions.
  std::int32_t x = 0, y = 0;
  std::int32_t area_x = 0, area_y = 0, area_width = 0, area_height = 0;
  double scale = 1.0;
};

// Absent when the display has no pointer.
std::optional<PointerPlace> pointer_place();

}  // namespace framework
