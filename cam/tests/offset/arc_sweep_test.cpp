/*
 * Checks the signed sweep of an arc given by start, end, centre and direction. A table of arcs
 * runs through one loop that compares the angle and then its range: above 0 up to 2 pi
 * counter-clockwise, from -2 pi to below 0 clockwise. Equal ends have their own test.
 */
#include "cam/offset/arc_sweep.hpp"

#include <gtest/gtest.h>

#include <numbers>

namespace torvane::cam {
namespace {

constexpr double pi = std::numbers::pi;

TEST(ArcSweep, TurnsIntoTheDirectionsRange) {
  struct Case {
    const char* name;
    kernel::P start, end, center;
    bool ccw;
    double expected;
  };
  const Case cases[] = {
      {"quarter counter-clockwise", {1, 0}, {0, 1}, {0, 0}, true, pi / 2},
      {"same ends clockwise", {1, 0}, {0, 1}, {0, 0}, false, -3 * pi / 2},
      {"full turn counter-clockwise", {3, 2}, {3, 2}, {1, 2}, true, 2 * pi},
      {"full turn clockwise", {3, 2}, {3, 2}, {1, 2}, false, -2 * pi},
      {"half counter-clockwise", {0, 0}, {10, 0}, {5, 0}, true, pi},
      {"half clockwise", {0, 0}, {10, 0}, {5, 0}, false, -pi},
      {"three quarters clockwise", {0, 1}, {1, 0}, {0, 0}, true, 3 * pi / 2},
      {"off-origin centre", {15, 5}, {10, 10}, {10, 5}, true, pi / 2},
  };
  for (const Case& c : cases) {
    const double got = arc_sweep_angle(c.start, c.end, c.center, c.ccw);
    EXPECT_NEAR(got, c.expected, 1e-12) << c.name;
    // The sign carries the direction, so the same ends give pi / 2 one way and -3 pi / 2 the
    // other.
    if (c.ccw) {
      EXPECT_GT(got, 0.0) << c.name;
      EXPECT_LE(got, 2 * pi) << c.name;
    } else {
      EXPECT_LT(got, 0.0) << c.name;
      EXPECT_GE(got, -2 * pi) << c.name;
    }
  }
}

// A start equal to its end is exactly one whole turn, never zero.
TEST(ArcSweep, ClosedArcIsExactlyAFullTurn) {
  // Compared without a tolerance, unlike the table.
  EXPECT_EQ(arc_sweep_angle({7, -4}, {7, -4}, {2, 1}, true), 2 * pi);
  EXPECT_EQ(arc_sweep_angle({7, -4}, {7, -4}, {2, 1}, false), -2 * pi);
}

}  // namespace
}  // namespace torvane::cam
