/*
 * Reports the mouse pointer's place with the work area and scale of the monitor under it, or
 * nothing when GDK has no display, seat, pointer or monitor to offer.
 */
#include "framework/pointer.hpp"

#include <gdk/gdk.h>

namespace framework {

std::optional<PointerPlace> pointer_place() {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return std::nullopt;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  if (!monitor) return std::nullopt;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  // At scale 2, a pointer at 700, 400 is returned as 1400, 800.
  const int scale = gdk_monitor_get_scale_factor(monitor);
  // GDK counts in logical pixels; windows are placed in physical ones.
  return PointerPlace{x * scale,          y * scale,           area.x * scale, area.y * scale,
                      area.width * scale, area.height * scale, static_cast<double>(scale)};
}

}  // namespace framework
