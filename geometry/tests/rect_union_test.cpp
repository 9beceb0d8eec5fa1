/*
 * Checks that the area covered by a list of axis-parallel rectangles counts shared regions once
 * and leaves out rectangles without a proper extent.
 */
#include "geometry/rect_union.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace torvane::geometry {
namespace {

using kernel::Rect;

Rect box(double x0, double y0, double x1, double y1) { return Rect{{x0, y0}, {x1, y1}}; }

TEST(RectUnionArea, CountsOverlapsOnce) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::string name;
    std::vector<Rect> rects;
    double area;
  };
  // The expected areas follow by hand: the crossing bars give 20 + 20 - 4 = 36, and the strip of
  // width 1 is covered on [0, 5] and [7, 8], giving 5 + 1 = 6.
  const std::vector<Case> cases = {
      {"empty list", {}, 0},
      {"one 10 x 5", {box(0, 0, 10, 5)}, 50},
      {"overlap in a 5 x 10 band", {box(0, 0, 10, 10), box(5, 0, 15, 10)}, 150},
      {"identical twins", {box(0, 0, 10, 10), box(0, 0, 10, 10)}, 100},
      {"one inside another", {box(0, 0, 10, 10), box(2, 3, 4, 5)}, 100},
      {"touching along an edge", {box(0, 0, 10, 10), box(10, 0, 20, 4)}, 140},
      {"crossing bars", {box(0, 4, 10, 6), box(4, 0, 6, 10)}, 36},
      {"three overlapping intervals in one strip",
       {box(0, 0, 1, 3), box(0, 2, 1, 5), box(0, 1, 1, 4), box(0, 7, 1, 8)},
       6},
      {"zero width, inverted and not-a-number left out",
       {box(3, 0, 3, 10), box(5, 5, 1, 1), box(nan, 0, 1, 1), box(0, 0, 2, 2)},
       4},
      {"only degenerate", {box(3, 0, 3, 10), box(5, 5, 1, 1)}, 0},
  };
  // Exact comparison works because the coordinates are small integers, whose products and sums a
  // double holds without rounding.
  for (const Case& c : cases) EXPECT_EQ(rect_union_area(c.rects), c.area) << c.name;
}

}  // namespace
}  // namespace torvane::geometry
