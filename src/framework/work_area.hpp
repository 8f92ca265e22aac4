#pragma once

// Keeping a window inside its monitor's work area (the monitor less the
// panels and docks), so that no part of it, its minimum size included, can
// lie where the user cannot reach it. Logical pixels throughout.

namespace framework {

struct WorkArea {
  int x = 0, y = 0, width = 0, height = 0;
};

struct Extent {
  int width = 0, height = 0;

  bool operator==(const Extent&) const = default;
};

struct Corner {
  int x = 0, y = 0;

  bool operator==(const Corner&) const = default;
};

// Each side held to the area's; an area without size leaves it as it is.
Extent fit_extent(Extent size, const WorkArea& area);
// The top-left corner nearest to `corner` at which a window of `size` lies
// inside the area; one larger than the area keeps its top-left side inside.
Corner fit_corner(Corner corner, Extent size, const WorkArea& area);

}  // namespace framework
