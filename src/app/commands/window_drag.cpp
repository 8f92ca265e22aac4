#include "app/commands/window_drag.hpp"

#include <cmath>
#include <limits>

namespace app::commands {

std::int32_t to_physical_offset(double logical, double scale) {
  const double v = std::round(logical * scale);
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

core::Status start_window_drag_with_offset(WindowControl& windows, const std::string& label, double dx, double dy) {
  QP_TRY_ASSIGN(double scale, windows.scale_factor(label));
  QP_TRY_ASSIGN(auto position, windows.outer_position(label));
  // The sums wrap like the window system's 32-bit coordinates would.
  const auto x = static_cast<std::int32_t>(static_cast<std::uint32_t>(position.first) +
                                           static_cast<std::uint32_t>(to_physical_offset(dx, scale)));
  const auto y = static_cast<std::int32_t>(static_cast<std::uint32_t>(position.second) +
                                           static_cast<std::uint32_t>(to_physical_offset(dy, scale)));
  QP_TRY(windows.set_outer_position(label, x, y));
  return windows.start_move_drag(label);
}

}  // namespace app::commands
