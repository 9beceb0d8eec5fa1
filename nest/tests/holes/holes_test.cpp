// Hole regions: rectangular, round, narrow, sliver and L-shaped holes, the
// sense of the contour, and the containment and growth steps of the
// rectangle search.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "nest/place/collide.hpp"
#include "nest/holes/holes.hpp"

namespace {

using namespace torvane;
using namespace torvane::nest;
using kernel::P;
using kernel::Pline;
using kernel::Rect;

Pline holes_test_ring(std::vector<P> pts, bool cw = false) {
  if (cw) std::reverse(pts.begin(), pts.end());
  return kernel::pline_from_points(pts, true);
}

Pline holes_test_rect(double w, double h, bool cw = false) {
  return holes_test_ring({{0, 0}, {w, 0}, {w, h}, {0, h}}, cw);
}

// A circle of radius r about (cx, cy) as two half arcs.
Pline holes_test_circle(double cx, double cy, double r, bool cw = false) {
  const double b = cw ? -1.0 : 1.0;
  return kernel::pline_from_vertices(std::vector<kernel::PlineVertex>{{cx + r, cy, b}, {cx - r, cy, b}}, true);
}

// An L: 100 x 100 less the upper-right 60 x 60.
Pline holes_test_l(bool cw = false) {
  return holes_test_ring({{0, 0}, {100, 0}, {100, 40}, {40, 40}, {40, 100}, {0, 100}}, cw);
}

bool in_any_piece(const HoleRegion& region, P p) {
  return std::any_of(region.obstacles.begin(), region.obstacles.end(),
                     [&](const Ring& r) { return point_in_ring_even_odd(p, r); });
}

void expect_rect_near(const Rect& got, const Rect& want, double tol) {
  EXPECT_NEAR(got.min.x, want.min.x, tol);
  EXPECT_NEAR(got.min.y, want.min.y, tol);
  EXPECT_NEAR(got.max.x, want.max.x, tol);
  EXPECT_NEAR(got.max.y, want.max.y, tol);
}

TEST(HoleRegion, RectangularHoleIsItsInsetBox) {
  const auto region = free_region_of_hole(holes_test_rect(100, 60), 5);
  ASSERT_TRUE(region);
  expect_rect_near(region->box, {{5.75, 5.75}, {94.25, 54.25}}, 1e-6);
  EXPECT_TRUE(region->obstacles.empty());
  const auto rect = largest_hole_rect(holes_test_rect(100, 60), 5);
  ASSERT_TRUE(rect);
  expect_rect_near(*rect, {{5, 5}, {95, 55}}, 0.01);
}

TEST(HoleRegion, RoundHoleHasCornerPiecesAroundTheInsetDisc) {
  const auto region = free_region_of_hole(holes_test_circle(50, 50, 50), 5);
  ASSERT_TRUE(region);
  // Inset by 5.75: radius 44.25, chords within 0.75 mm.
  EXPECT_NEAR(region->box.max.x - region->box.min.x, 88.5, 1.6);
  EXPECT_NEAR(region->box.max.y - region->box.min.y, 88.5, 1.6);
  EXPECT_FALSE(region->obstacles.empty());
  EXPECT_LE(region->obstacles.size(), 48u);
  for (const Ring& piece : region->obstacles) EXPECT_GT(kernel::ring_signed_area(piece), 0.0);
  // The corners of the box and the band around it are covered; the centre
  // and points well inside the disc are free.
  EXPECT_TRUE(in_any_piece(*region, {region->box.min.x + 0.5, region->box.min.y + 0.5}));
  EXPECT_TRUE(in_any_piece(*region, {region->box.max.x - 0.5, region->box.max.y - 0.5}));
  EXPECT_TRUE(in_any_piece(*region, {50, region->box.max.y + 0.5}));
  EXPECT_FALSE(in_any_piece(*region, {50.3, 50.2}));
  EXPECT_FALSE(in_any_piece(*region, {80, 50.1}));

  const auto rect = largest_hole_rect(holes_test_circle(50, 50, 50), 5);
  ASSERT_TRUE(rect);
  const double w = rect->max.x - rect->min.x;
  const double h = rect->max.y - rect->min.y;
  EXPECT_NEAR(w / h, 1.0, 0.05);
  // A square in a circle of radius 45 has side 45 √2 ≈ 63.6.
  EXPECT_GT(w, 60.0);
  EXPECT_LT(std::hypot(w, h) / 2, 45.0 + 1e-9);
}

TEST(HoleRegion, NarrowAndSliverHolesGiveNoRegion) {
  // 2c + 1.5 = 11.5: the inset meets itself.
  EXPECT_FALSE(free_region_of_hole(holes_test_rect(11.4, 80), 5));
  // Inset 0.04 mm wide.
  EXPECT_FALSE(free_region_of_hole(holes_test_rect(11.54, 80), 5));
  EXPECT_TRUE(free_region_of_hole(holes_test_rect(11.7, 80), 5));
  EXPECT_FALSE(free_region_of_hole(holes_test_circle(0, 0, 5), 5));
}

TEST(HoleRegion, LShapedHoleFillsTheNotchAndTheBand) {
  const auto region = free_region_of_hole(holes_test_l(), 2);
  ASSERT_TRUE(region);
  expect_rect_near(region->box, {{2.75, 2.75}, {97.25, 97.25}}, 1e-6);
  EXPECT_LE(region->obstacles.size(), 48u);
  EXPECT_TRUE(in_any_piece(*region, {70, 70}));    // the notch
  EXPECT_TRUE(in_any_piece(*region, {50, 98}));    // the band above the box
  EXPECT_TRUE(in_any_piece(*region, {1.9, 20}));   // the band left of it
  EXPECT_FALSE(in_any_piece(*region, {20, 20}));   // inside the L
  EXPECT_FALSE(in_any_piece(*region, {80, 20.3}));
}

TEST(HoleRegion, ContourSenseDoesNotMatter) {
  for (const auto& [ccw, cw] : {std::pair{holes_test_circle(10, 20, 40), holes_test_circle(10, 20, 40, true)},
                                std::pair{holes_test_l(), holes_test_l(true)},
                                std::pair{holes_test_rect(50, 30), holes_test_rect(50, 30, true)}}) {
    const auto a = free_region_of_hole(ccw, 3);
    const auto b = free_region_of_hole(cw, 3);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->box, b->box);
    EXPECT_EQ(a->obstacles, b->obstacles);
    const auto ra = largest_hole_rect(ccw, 3);
    const auto rb = largest_hole_rect(cw, 3);
    ASSERT_TRUE(ra && rb);
    EXPECT_EQ(*ra, *rb);
  }
}

TEST(RectInsideRing, CornersVerticesAndCrossings) {
  const std::vector<P> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  // A notch from the top down to y = 4 between x = 4 and 6.
  const std::vector<P> notched{{0, 0}, {10, 0}, {10, 10}, {6, 10}, {5, 4}, {4, 10}, {0, 10}};
  // A thin spike from the right edge through x = 2 with no vertex in [3, 7].
  const std::vector<P> spiked{{0, 0}, {10, 0}, {10, 4.9}, {1, 5}, {10, 5.1}, {10, 10}, {0, 10}};
  struct Case {
    const char* name;
    Rect rect;
    const std::vector<P>* ring;
    bool inside;
  };
  const std::vector<Case> cases = {
      {"well inside", {{2, 2}, {8, 8}}, &square, true},
      {"a corner outside", {{2, 2}, {11, 8}}, &square, false},
      {"on the lower-left boundary", {{0, 0}, {5, 5}}, &square, true},
      {"a vertex strictly inside", {{3, 3}, {7, 7}}, &notched, false},
      {"clear of the notch", {{1, 1}, {9, 3.5}}, &notched, true},
      {"an edge crossing two sides", {{3, 3}, {7, 7}}, &spiked, false},
  };
  for (const Case& c : cases) EXPECT_EQ(rect_inside_ring(c.rect, *c.ring), c.inside) << c.name;
  EXPECT_FALSE(rect_inside_ring({{0, 0}, {1, 1}}, {}));
}

TEST(GrowRectInRing, SidesMoveOutInTheirOrder) {
  // A ring that is wider at the bottom: growing x first takes the full
  // bottom width and then cannot rise; y first rises and then stays narrow.
  const std::vector<P> tee{{0, 0}, {20, 0}, {20, 2}, {12, 2}, {12, 20}, {8, 20}, {8, 2}, {0, 2}};
  const Rect start{{9, 0.5}, {11, 1.5}};
  const Rect bounds{{0, 0}, {20, 20}};
  const Rect by_x = grow_rect_in_ring(start, bounds, tee, true);
  const Rect by_y = grow_rect_in_ring(start, bounds, tee, false);
  EXPECT_NEAR(by_x.min.x, 0, 1e-3);
  EXPECT_NEAR(by_x.max.x, 20, 1e-3);
  EXPECT_NEAR(by_x.max.y, 2, 1e-3);
  EXPECT_NEAR(by_y.max.y, 20, 1e-3);
  EXPECT_NEAR(by_y.min.x, 8, 1e-3);
  EXPECT_NEAR(by_y.max.x, 12, 1e-3);
  EXPECT_NEAR(by_y.min.y, 0, 1e-3);
  EXPECT_TRUE(rect_inside_ring(by_x, tee));
  EXPECT_TRUE(rect_inside_ring(by_y, tee));
}

TEST(DeepestGridPoint, FarthestFromTheEdgesOrTheBoxCentre) {
  const std::vector<P> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  EXPECT_EQ(deepest_grid_point(square, {{0, 0}, {10, 10}}), (P{5, 5}));
  // A sliver between grid lines holds no grid point: the box centre.
  const std::vector<P> between{{0.1, 0.1}, {0.3, 0.1}, {0.3, 0.3}};
  EXPECT_EQ(deepest_grid_point(between, {{0, 0}, {24, 48}}), (P{12, 24}));
}

}  // namespace
