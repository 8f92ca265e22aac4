#include "framework/work_area.hpp"

#include <gtest/gtest.h>

namespace {

using framework::Corner;
using framework::Extent;
using framework::WorkArea;

// A 1920 x 1200 screen at scale 2 with a 24-pixel panel on top.
constexpr WorkArea kSmall{0, 12, 960, 588};

TEST(WorkArea, SizesAreHeldToTheArea) {
  struct {
    Extent size, fitted;
  } cases[] = {
      {{1180, 760}, {960, 588}},  // the main window's size
      {{900, 620}, {900, 588}},   // its minimum: only the height is too large
      {{260, 260}, {260, 260}},
      {{960, 588}, {960, 588}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(framework::fit_extent(c.size, kSmall), c.fitted) << c.size.width << "x" << c.size.height;
  }
  EXPECT_EQ(framework::fit_extent({1180, 760}, {}), (Extent{1180, 760}));  // no monitor known
}

TEST(WorkArea, CornersKeepTheWindowInside) {
  struct {
    Corner corner;
    Extent size;
    Corner fitted;
  } cases[] = {
      {{100, 100}, {260, 260}, {100, 100}},
      {{1700, 900}, {260, 260}, {700, 340}},  // remembered on a larger monitor
      {{-50, 0}, {260, 260}, {0, 12}},        // under the panel, off the left edge
      {{700, 340}, {260, 260}, {700, 340}},   // touching the far edges
      {{300, 300}, {1000, 700}, {0, 12}},     // larger than the area
  };
  for (const auto& c : cases) {
    EXPECT_EQ(framework::fit_corner(c.corner, c.size, kSmall), c.fitted) << c.corner.x << "," << c.corner.y;
  }
  WorkArea offset{1920, 0, 1280, 1024};  // a second monitor to the right
  EXPECT_EQ(framework::fit_corner({100, 100}, {260, 260}, offset), (Corner{1920, 100}));
}

}  // namespace
