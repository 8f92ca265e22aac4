#pragma once

#include <cstdint>
#include <string>

#include "app/services.hpp"

namespace app::commands {

// Logical offset → physical pixels: nearest integer (halves away from
// zero), saturated to 32 bits, NaN as 0.
std::int32_t to_physical_offset(double logical, double scale);

// Moves the window by the distance the page already dragged it, then hands
// the drag over to the window system.
core::Status start_window_drag_with_offset(WindowControl& windows, const std::string& label, double dx, double dy);

}  // namespace app::commands
