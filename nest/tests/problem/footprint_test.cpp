// Grown part outlines for the app and the smallest-box turn: the grown
// square's arcs and kept records, the turn that lays a turned rectangle
// square to the axes, the first edge winning equal boxes, and the hull edge
// turns with and without the strip turned.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "base/uuid.hpp"
#include "geometry/place.hpp"
#include "nest/problem/footprint.hpp"

namespace {

using namespace torvane;
using namespace torvane::nest;
using kernel::P;

geometry::Part footprint_test_part(std::vector<P> pts) {
  return geometry::new_part_with_issues(base::uuid_from_value(7), "p", {},
                                        {3, kernel::pline_from_points(pts, true), geometry::ContourRole::Outer}, {},
                                        {});
}

std::vector<P> turned_rect(double w, double h, double deg) {
  const auto cs = geometry::rotation_cos_sin(deg);
  std::vector<P> out;
  for (P p : std::vector<P>{{0, 0}, {w, 0}, {w, h}, {0, h}})
    out.push_back({cs.cos * p.x - cs.sin * p.y + 20, cs.sin * p.x + cs.cos * p.y - 5});
  return out;
}

TEST(PartFootprint, GrowsTheOutlineAndKeepsThePartsRecords) {
  const geometry::Part square = footprint_test_part({{0, 0}, {100, 0}, {100, 100}, {0, 100}});
  const geometry::Part grown = part_footprint(square, 5.0);
  const kernel::Pline& pl = grown.outer.pline;
  ASSERT_TRUE(pl.closed);
  EXPECT_GT(kernel::pline_signed_area(pl), 0.0);
  // Four straight sides pushed out by 5 and four quarter-circle corners.
  EXPECT_NEAR(kernel::pline_signed_area(pl), 110.0 * 110.0 - (100.0 - 25.0 * std::numbers::pi), 1e-6);
  int arcs = 0;
  for (const auto& v : pl.vertices) arcs += kernel::bulge_is_straight(v.bulge) ? 0 : 1;
  EXPECT_EQ(arcs, 4);
  const auto box = kernel::pline_extents(pl);
  ASSERT_TRUE(box);
  EXPECT_NEAR(box->min.x, -5, 1e-9);
  EXPECT_NEAR(box->max.y, 105, 1e-9);
  EXPECT_EQ(grown.bbox, square.bbox);
  EXPECT_EQ(grown.area_mm2, square.area_mm2);
  EXPECT_EQ(grown.id, square.id);
  EXPECT_EQ(grown.outer.id, square.outer.id);

  for (double d : {0.0, -3.0, std::nan("")}) EXPECT_EQ(part_footprint(square, d), square) << d;
}

TEST(MinAreaBoxAngle, TurnsATurnedRectangleSquareToTheAxes) {
  for (double drawn : {30.0, -30.0, 10.0, 75.0}) {
    const auto a = min_area_box_angle(turned_rect(80, 20, drawn));
    ASSERT_TRUE(a) << drawn;
    EXPECT_GE(*a, 0.0);
    EXPECT_LT(*a, 360.0);
    const double r = std::fmod(*a + drawn + 720.0, 90.0);
    EXPECT_LT(std::min(r, 90.0 - r), 1e-9) << drawn << " gave " << *a;
  }
  EXPECT_FALSE(min_area_box_angle({}));
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(min_area_box_angle(std::vector<P>{{inf, 0}, {std::nan(""), 1}}));
  // One point: its own edge, no turn.
  EXPECT_EQ(min_area_box_angle(std::vector<P>{{3, 4}}), 0.0);
}

TEST(MinAreaBoxAngle, TheFirstHullEdgeWinsEqualBoxes) {
  // Every edge of an axis-aligned square gives the same box: the hull's first
  // edge (from its lowest-leftmost point, counter-clockwise) lies along +x.
  const std::vector<P> square{{0, 10}, {10, 10}, {10, 0}, {0, 0}};
  EXPECT_EQ(min_area_box_angle(square), 0.0);
  const std::vector<P> hull = kernel::convex_hull_points(square);
  // Started from the second edge, the second edge's turn stays.
  const auto [angle, area] = min_area_orientation_step(hull, 2, hull.size(), 270.0, 100.0);
  EXPECT_EQ(angle, 270.0);
  EXPECT_EQ(area, 100.0);
  // A strictly smaller box replaces the start.
  const auto smaller = min_area_orientation_step(hull, 1, hull.size(), 5.0, 150.0);
  EXPECT_EQ(smaller.second, 100.0);
  EXPECT_EQ(smaller.first, hull_edge_angles(hull, false)[1]);
}

TEST(HullEdgeAngles, OneTurnPerEdgeShiftedWhenTheStripIsTurned) {
  const std::vector<P> hull = kernel::convex_hull_points(turned_rect(10, 10, 20));
  const auto plain = hull_edge_angles(hull, false);
  const auto turned = hull_edge_angles(hull, true);
  ASSERT_EQ(plain.size(), 4u);
  ASSERT_EQ(turned.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_GE(plain[i], 0.0);
    EXPECT_LT(plain[i], 360.0);
    const double step = std::fmod(plain[(i + 1) % 4] - plain[i] + 360.0, 360.0);
    EXPECT_NEAR(step, 270.0, 1e-9) << i;  // counter-clockwise edges turn back by 90 each
    EXPECT_NEAR(std::fmod(turned[i] - plain[i] + 360.0, 360.0), 90.0, 1e-9) << i;
    // Each turn lays its edge along x.
    const P a = hull[i], b = hull[(i + 1) % 4];
    const auto cs = geometry::rotation_cos_sin(plain[i]);
    EXPECT_NEAR(cs.sin * (b.x - a.x) + cs.cos * (b.y - a.y), 0.0, 1e-9);
    EXPECT_GT(cs.cos * (b.x - a.x) - cs.sin * (b.y - a.y), 0.0);
  }
  EXPECT_TRUE(hull_edge_angles({}, true).empty());
}

}  // namespace
