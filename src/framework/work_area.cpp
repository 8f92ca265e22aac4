/*
 * Fits sizes and corners to an area, each axis on its own, so an area with one empty side still
 * bounds the other.
 */
#include "framework/work_area.hpp"

#include <algorithm>

namespace framework {

namespace {

int fit_side(int side, int area_side) { return area_side > 0 ? std::min(side, area_side) : side; }

int fit_start(int start, int side, int area_start, int area_side) {
  if (area_side <= 0) return start;
  // Not below area_start, which std::clamp needs: area 0 to 100 with side 150 gives 0, not -50.
  const int last = area_start + std::max(0, area_side - side);
  return std::clamp(start, area_start, last);
}

}  // namespace

Extent fit_extent(Extent size, const WorkArea& area) {
  return {fit_side(size.width, area.width), fit_side(size.height, area.height)};
}

Corner fit_corner(Corner corner, Extent size, const WorkArea& area) {
  return {fit_start(corner.x, size.width, area.x, area.width), fit_start(corner.y, size.height, area.y, area.height)};
}

}  // namespace framework
