/*
 * Checks how a shape is placed on a sheet: a point is taken relative to a reference point,
 * mirrored in x if asked, turned, then moved to the position. The cases build up from the cosine
 * and sine of the angle, through points and polylines, to the extents of a placed outline and the
 * placement that puts those extents on a given corner. Points and vertices are compared exactly,
 * extents of outlines with arcs within a tolerance.
 */
#include "geometry/place.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace torvane::geometry {
namespace {

using kernel::P;
using kernel::Pline;
using kernel::PlineVertex;

// Pi / 180 as a double. The library values are compared with EXPECT_EQ, so the tested code has to
// convert degrees with the same rounding.
constexpr double rad = 0.017453292519943295;

Part part_with_outline(Pline outline) {
  return new_part_with_issues(base::Uuid{}, "plate", PartSource{}, Contour{1, std::move(outline), ContourRole::Outer},
                              {}, {});
}

Pline rectangle(double w, double h) {
  return Pline{{{0, 0, 0}, {w, 0, 0}, {w, h, 0}, {0, h, 0}}, true};
}

TEST(RotationCosSin, QuarterTurnsAreExactWithinTheirTolerance) {
  struct Case {
    double angle;
    double cos, sin;
  };
  // The tolerance grows with the angle: 9000.000008 is 8e-6 off 100 quarter turns and still counts
  // as exact, while 90.0000001 in the next test is only 1e-7 off one and does not. Negative turns
  // wrap: -540 is -6 quarters, the same as 2, hence (-1, 0).
  const Case exact[] = {
      {0.0, 1, 0},          {-0.0, 1, 0},          {90.0, 0, 1},   {-90.0, 0, -1},
      {180.0, -1, 0},       {270.0, 0, -1},        {450.0, 0, 1},  {-540.0, -1, 0},
      {90.00000001, 0, 1},  {9000.000008, 1, 0},   {1e300, 0, -1},  // saturates to the largest k
  };
  for (const Case& c : exact) {
    const CosSin cs = rotation_cos_sin(c.angle);
    EXPECT_EQ(cs.cos, c.cos) << c.angle;
    EXPECT_EQ(cs.sin, c.sin) << c.angle;
  }
}

TEST(RotationCosSin, OffTheQuarterTurnsTheLibraryValues) {
  for (double a : {45.0, 37.0, 90.0000001, 9000.00001, -123.456}) {
    const CosSin cs = rotation_cos_sin(a);
    EXPECT_EQ(cs.cos, std::cos(a * rad)) << a;
    EXPECT_EQ(cs.sin, std::sin(a * rad)) << a;
  }
  // The true cosine here is about -1.7e-9; snapping to the quarter turn would have made it 0.
  EXPECT_NE(rotation_cos_sin(90.0000001).cos, 0.0);
}

TEST(RotationCosSin, AnglesThatAreNoNumbersGiveNoNumbers) {
  for (double a : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity()}) {
    const CosSin cs = rotation_cos_sin(a);
    // NaN compares unequal even to itself, so EXPECT_EQ could not check this.
    EXPECT_TRUE(std::isnan(cs.cos) && std::isnan(cs.sin)) << a;
  }
}

TEST(PlacePoint, MovesMirrorsAndTurnsAboutTheReferencePoint) {
  const P c{50, 25};
  EXPECT_EQ(place_point({200, 300, 0, false, 0}, c, {60, 30}), (P{210, 305}));
  EXPECT_EQ(place_point({200, 300, 0, true, 0}, c, {60, 30}), (P{190, 305}));
  // Box (0,0)-(100,50) at (200,300) turned 90: exactly on (225, 350).
  EXPECT_EQ(place_point({200, 300, 90, false, 0}, c, {100, 0}), (P{225, 350}));
  // Mirrored first, then turned: (60,30) -> dx -10, dy 5 -> (-5, -10) after 90.
  EXPECT_EQ(place_point({0, 0, 90, true, 0}, c, {60, 30}), (P{-5, -10}));
}

TEST(PlacePolyline, MirroredClosedLoopKeepsItsSenseWithVerticesReversed) {
  // Counter-clockwise square whose first side is an arc.
  const Pline square{{{0, 0, 0.5}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, true};
  const Pline placed = place_polyline({100, 5, 0, true, 0}, {5, 5}, square);
  ASSERT_TRUE(placed.closed);
  // x -> 105 - x, vertices in reverse order. The mirror negates the arc's
  // bulge and running the loop backwards negates it again: the image of side
  // (0,0)-(10,0) is now the segment from (95,0) to (105,0), bulge 0.5.
  EXPECT_EQ(placed.vertices,
            (std::vector<PlineVertex>{{105, 10, 0}, {95, 10, 0}, {95, 0, 0.5}, {105, 0, 0}}));
  // Positive means counter-clockwise. The mirror alone would flip the sign; reversing the vertices
  // flips it back.
  EXPECT_GT(kernel::pline_signed_area(placed), 0.0);
  EXPECT_DOUBLE_EQ(kernel::pline_signed_area(placed), kernel::pline_signed_area(square));
}

// Without the reversal used for closed loops, only the mirror acts on the bulges, so 0.25 becomes
// -0.25 and -1 becomes 1.
TEST(PlacePolyline, MirroredOpenLineKeepsItsStartAndNegatesBulges) {
  const Pline line{{{0, 0, 0.25}, {10, 0, -1}, {10, 10, 0}}, false};
  const Pline placed = place_polyline({0, 0, 0, true, 0}, {0, 0}, line);
  ASSERT_FALSE(placed.closed);
  ASSERT_EQ(placed.vertices.size(), 3u);
  EXPECT_EQ(kernel::vertex_point(placed.vertices[0]), (P{0, 0}));
  EXPECT_EQ(kernel::vertex_point(placed.vertices[1]), (P{-10, 0}));
  EXPECT_EQ(kernel::vertex_point(placed.vertices[2]), (P{-10, 10}));
  EXPECT_EQ(placed.vertices[0].bulge, -0.25);
  EXPECT_EQ(placed.vertices[1].bulge, 1.0);
}

TEST(PlacePolyline, TurningKeepsBulgesAndQuarterTurnsStayExact) {
  const Pline pl{{{0, 0, 0.3}, {100, 0, 0}, {100, 50, 0}}, true};
  const Pline placed = place_polyline({200, 300, 90, false, 0}, {50, 25}, pl);
  EXPECT_EQ(placed.vertices, (std::vector<PlineVertex>{{225, 250, 0.3}, {225, 350, 0}, {175, 350, 0}}));
}

TEST(PlacedOutlineExtents, IncludesArcsAndFallsBackToThePosition) {
  // Half disc of radius 10 over the x axis: the arc from (10,0) to (-10,0).
  const Part half = part_with_outline(Pline{{{-10, 0, 0}, {10, 0, 1}}, true});
  // Both vertices lie on y = 0, so the 10 units of width after the turn come from the arc alone.
  const auto [lo, hi] = placed_outline_extents({0, 0, 90, false, 0}, half);
  // Box (-10,0)-(10,10), centre (0,5); turned 90 the round side faces -x.
  EXPECT_NEAR(lo.x, -5, 1e-12);
  EXPECT_NEAR(lo.y, -10, 1e-12);
  EXPECT_NEAR(hi.x, 5, 1e-12);
  EXPECT_NEAR(hi.y, 10, 1e-12);

  // A single vertex forms no segment to measure, so both corners are the position (7, 8), even
  // with a turn and a mirror set.
  const Part dot = part_with_outline(Pline{{{3, 4, 0}}, true});
  const auto [a, b] = placed_outline_extents({7, 8, 30, true, 0}, dot);
  EXPECT_EQ(a, (P{7, 8}));
  EXPECT_EQ(b, (P{7, 8}));
}

TEST(PlacementAtCorner, PutsTheTurnedShapesLowerLeftOnTheCorner) {
  const Part rect = part_with_outline(rectangle(100, 50));
  // The position is where the box centre goes: 10 + 100 / 2 = 60 and 20 + 50 / 2 = 45.
  EXPECT_EQ(placement_at_corner(rect, 0, {10, 20}), (Placement{60, 45, 0, false, 0}));

  // Off the quarter turns the corner is the turned outline's, arcs included.
  const Part half = part_with_outline(Pline{{{-10, 0, 0}, {10, 0, 1}}, true});
  const Placement at = placement_at_corner(half, 37, {10, 20});
  EXPECT_EQ(at.rotation_deg, 37);
  EXPECT_FALSE(at.mirrored);
  EXPECT_EQ(at.sheet, 0u);
  // Feeding the placement back through the extents must return the requested corner.
  const auto [lo, hi] = placed_outline_extents(at, half);
  EXPECT_NEAR(lo.x, 10, 1e-9);
  EXPECT_NEAR(lo.y, 20, 1e-9);
}

}  // namespace
}  // namespace torvane::geometry
