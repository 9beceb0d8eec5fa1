// The shared loop picks: the sliver rule, the tie and NaN rules of the largest
// loop, the area threshold, the box filter and the extent over turns.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "nest/patterns/loops.hpp"

namespace {

using namespace torvane;
using namespace torvane::nest;
using kernel::P;
using kernel::Pline;

// A closed w x h rectangle at x0, counter-clockwise unless cw.
Pline loops_test_rect(double x0, double w, double h, bool cw = false) {
  std::vector<P> pts{{x0, 0}, {x0 + w, 0}, {x0 + w, h}, {x0, h}};
  if (cw) std::reverse(pts.begin(), pts.end());
  return kernel::pline_from_points(pts, true);
}

TEST(PickLoops, LargestClosedNonSliver) {
  Pline open = loops_test_rect(0, 100, 100);
  open.closed = false;
  const Pline sliver = loops_test_rect(0, 1000, 0.001);
  const Pline ccw40 = loops_test_rect(0, 8, 5);
  const Pline cw50 = loops_test_rect(20, 10, 5, true);
  const Pline ccw50 = loops_test_rect(40, 5, 10);
  Pline nan_loop = loops_test_rect(60, 2, 2);
  nan_loop.vertices[1].x = std::numeric_limits<double>::quiet_NaN();

  EXPECT_FALSE(pick_largest_closed_loop({}));
  EXPECT_FALSE(pick_largest_closed_loop({open, sliver}));
  EXPECT_EQ(pick_largest_closed_loop({ccw40, cw50}), cw50);
  // Equal areas: the last wins, whichever way round it runs.
  EXPECT_EQ(pick_largest_closed_loop({cw50, ccw50}), ccw50);
  EXPECT_EQ(pick_largest_closed_loop({ccw50, cw50, ccw40}), cw50);
  // A loop whose area is no number is a sliver, so it never wins.
  EXPECT_EQ(pick_largest_closed_loop({ccw50, nan_loop, ccw40}), ccw50);

  EXPECT_EQ(pick_first_closed_loop({open, sliver, ccw40, cw50}), ccw40);
  EXPECT_FALSE(pick_first_closed_loop({open, sliver}));
}

TEST(ClosedLoopsWithArea, KeepsClosedLoopsAboveTheThreshold) {
  const Pline tiny = loops_test_rect(0, 0.001, 0.01);    // 1e-5 mm²
  const Pline small = loops_test_rect(5, 0.002, 0.01);   // 2e-5 mm²
  const Pline smaller = loops_test_rect(9, 0.0005, 0.01);  // 5e-6 mm²
  Pline open = loops_test_rect(0, 10, 10);
  open.closed = false;
  EXPECT_EQ(closed_loops_with_area({tiny, small, open, smaller, small}), (std::vector<Pline>{small, small}));
}

TEST(PolygonsMeetingBox, TouchingCountsAndNoBoxKeepsAll) {
  auto boxed = [](double x0, double x1) {
    return BoxedPolygon{kernel::Polygon{{{x0, 0}, {x1, 0}, {x1, 1}}, {}}, kernel::Rect{{x0, 0}, {x1, 1}}};
  };
  const std::vector<BoxedPolygon> polys{boxed(0, 1), boxed(2, 3), boxed(5, 6)};
  const auto kept = polygons_meeting_box(polys, kernel::Rect{{3, -1}, {4, 0}});
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].outer[0], (P{2, 0}));
  EXPECT_EQ(polygons_meeting_box(polys, std::nullopt).size(), 3u);
}

TEST(MinExtentOverTurns, SmallestAcrossTheStrip) {
  // A 10 x 2 bar: across the strip (y) it is 2 as drawn and 10 turned by 90.
  const std::vector<collision::Point> bar{{0, 0}, {10, 0}, {10, 2}, {0, 2}};
  const std::vector<double> turns{90, 45, 0};
  EXPECT_NEAR(min_extent_over_turns(turns, bar, false), 2.0, 1e-12);
  // A strip along y measures the extent along x after t - 90.
  EXPECT_NEAR(min_extent_over_turns(std::vector<double>{90}, bar, true), 2.0, 1e-12);
  EXPECT_NEAR(min_extent_over_turns(std::vector<double>{0}, bar, true), 10.0, 1e-12);
  EXPECT_EQ(min_extent_over_turns({}, bar, false), std::numeric_limits<double>::infinity());
  const std::vector<double> with_nan{std::nan(""), 90};
  EXPECT_NEAR(min_extent_over_turns(with_nan, bar, false), 10.0, 1e-12);
  EXPECT_EQ(rotated_outline_size(false, {}, 30), (std::pair{0.0, 0.0}));
}

}  // namespace
