/*
 * Reads window bounds from strict JSON, either from a reader or from an already parsed value, and
 * turns physical sizes into the logical ones kept in the configuration.
 */
#include "desktop/geometry.hpp"

#include <array>
#include <cmath>
#include <vector>

namespace desktop {

bool read_window_bounds(core::strict_json::Reader& reader, WindowBounds& out) {
  // The order matters: the switch below picks the member by the index of its entry here.
  static constexpr std::array<core::strict_json::FieldSpec, 4> kFields{{
      {"x", true, true},
      {"y", true, true},
      {"width", true, true},
      {"height", true, true},
  }};
  // Filled apart from `out`, which therefore stays untouched when reading fails halfway.
  WindowBounds bounds;
  std::vector<bool> present;
  auto field = [&](std::size_t i) {
    switch (i) {
      case 0: return reader.read_i32(bounds.x);
      case 1: return reader.read_i32(bounds.y);
      case 2: return reader.read_u32(bounds.width);
      default: return reader.read_u32(bounds.height);
    }
  };
  if (!core::strict_json::read_struct(reader, "struct WindowBounds", kFields, field, present)) return false;
  out = bounds;
  return true;
}

core::Result<std::optional<WindowBounds>> window_bounds_from_json(const nlohmann::json& value) {
  if (value.is_null()) return std::optional<WindowBounds>{};
  WindowBounds bounds;
  if (auto error = core::strict_json::read_parsed(value, [&](auto& r) { return read_window_bounds(r, bounds); })) {
    return core::AppError("invalidPayload", error->text());
  }
  return std::optional<WindowBounds>{bounds};
}

// For example 333 physical pixels at a scale of 1.25 are 266.4 logical, remembered as 266. The
// range checks precede the cast, which is undefined for values outside the target type.
std::uint32_t remembered_dimension(double physical, double scale) {
  const double logical = std::round(physical / scale);  // std::round takes halves away from zero
  if (!(logical > 0)) return 0;                          // NaN too
  if (logical >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(logical);
}

}  // namespace desktop
