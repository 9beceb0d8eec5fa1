// Point against a closed ring: boundary cases of the winding walk (flat
// edges, vertices, peaks and valleys, collinear points past an edge's end)
// and points a few ulps off a slanted edge, decided by the exact sign.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "nest/problem/ring_point.hpp"

namespace {

using torvane::kernel::P;
using torvane::nest::point_position_in_ring;

// Counter-clockwise, closed: a square with a peak on top at (5, 15) and a
// valley at the bottom at (5, 2).
const std::vector<P> ring = {{0, 0}, {5, 2}, {10, 0}, {10, 10}, {5, 15}, {0, 10}, {0, 0}};

TEST(RingPoint, Table) {
  struct Case {
    double x, y;
    int want;
    const char* what;
  };
  const Case cases[] = {
      {5, 6, 1, "inside"},
      {-1, 5, 2, "left of the ring"},
      {3, 0, 2, "below the valley, between the two bottom edges"},
      {10, 5, 0, "on a vertical edge"},
      {0, 0, 0, "on a vertex"},
      {5, 15, 0, "on the peak vertex"},
      {2, 15, 2, "level with the peak, left of it: no edge counts"},
      {8, 15, 2, "level with the peak, right of it"},
      {5, 2, 0, "on the valley vertex"},
      {-3, 2, 2, "level with the valley, left of the ring"},
      {7, 2, 1, "level with the valley inside: both edges cancel on its left"},
      {10, 12, 2, "collinear with the vertical edge, beyond its end"},
      {10, -1, 2, "collinear with the vertical edge, before its start"},
  };
  for (const Case& c : cases) EXPECT_EQ(point_position_in_ring(c.x, c.y, ring), c.want) << c.what;

  const std::vector<P> flat = {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}};
  EXPECT_EQ(point_position_in_ring(2, 0, flat), 0) << "on a horizontal edge";
  EXPECT_EQ(point_position_in_ring(2, 4, flat), 0) << "on the top horizontal edge";
  EXPECT_EQ(point_position_in_ring(5, 0, flat), 2) << "collinear with a horizontal edge, beyond it";
  std::vector<P> clockwise(flat.rbegin(), flat.rend());
  EXPECT_EQ(point_position_in_ring(1, 1, clockwise), 1) << "inside a clockwise ring";
  EXPECT_EQ(point_position_in_ring(5, 1, clockwise), 2);

  EXPECT_EQ(point_position_in_ring(0, 0, std::vector<P>{}), 2) << "empty ring";
  EXPECT_EQ(point_position_in_ring(1, 2, std::vector<P>{{1, 2}}), 0) << "one-point ring, that point";
  EXPECT_EQ(point_position_in_ring(1, 2.0000001, std::vector<P>{{1, 2}}), 2) << "one-point ring, another point";
}

TEST(RingPoint, UlpsOffASlantedEdgeGoByTheExactSign) {
  // Edge (0, 0) -> (3, 1) of a counter-clockwise triangle. At x = 1 the line
  // is at y = 1/3; the double nearest 1/3 lies just below it (outside), the
  // next one up just above (inside). Plain arithmetic gives 3y - 1 = 0 for
  // the first and would call it on the edge.
  const std::vector<P> tri = {{0, 0}, {3, 1}, {0, 3}, {0, 0}};
  const double below = 1.0 / 3.0;
  ASSERT_EQ(3.0 * below - 1.0, 0.0) << "the rounded cross product is zero";
  EXPECT_EQ(point_position_in_ring(1.0, below, tri), 2);
  EXPECT_EQ(point_position_in_ring(1.0, std::nextafter(below, 1.0), tri), 1);
  EXPECT_EQ(point_position_in_ring(1.0, std::nextafter(below, 0.0), tri), 2);
  // Exactly representable points on the edge are on it.
  EXPECT_EQ(point_position_in_ring(1.5, 0.5, tri), 0);
  EXPECT_EQ(point_position_in_ring(0.75, 0.25, tri), 0);
}

}  // namespace
