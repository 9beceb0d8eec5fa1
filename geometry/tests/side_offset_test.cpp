#include "geometry/side_offset.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "geometry/bevel.hpp"
#include "kernel/intersect.hpp"

namespace torvane::geometry {
namespace {

using kernel::Pline;
using kernel::PlineVertex;

constexpr double eps = 1e-9;
const double quarter_bulge = std::tan(std::numbers::pi / 8);

Pline closed(std::vector<PlineVertex> v) { return Pline{std::move(v), true}; }
Pline open(std::vector<PlineVertex> v) { return Pline{std::move(v), false}; }

Pline square() { return closed({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}); }

// 20 x 10, corners rounded with radius 2, counter-clockwise; lines are the
// even segments, quarter arcs the odd ones.
Pline rounded_rectangle() {
  const double t = quarter_bulge;
  return closed({{2, 0, 0}, {18, 0, t}, {20, 2, 0}, {20, 8, t},
                 {18, 10, 0}, {2, 10, t}, {0, 8, 0}, {0, 2, t}});
}

void expect_near(const std::optional<Pline>& got, const Pline& want) {
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->closed, want.closed);
  ASSERT_EQ(got->vertices.size(), want.vertices.size());
  for (std::size_t i = 0; i < want.vertices.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(got->vertices[i].x, want.vertices[i].x, eps);
    EXPECT_NEAR(got->vertices[i].y, want.vertices[i].y, eps);
    EXPECT_NEAR(got->vertices[i].bulge, want.vertices[i].bulge, eps);
  }
}

TEST(OffsetPlinePerSide, MovesEachSideByItsOwnDistance) {
  struct Case {
    std::string name;
    Pline pl;
    std::vector<double> distances;
    Pline want;
  };
  const std::vector<Case> cases = {
      {"square shrunk by 1", square(), {1, 1, 1, 1}, closed({{1, 1, 0}, {9, 1, 0}, {9, 9, 0}, {1, 9, 0}})},
      {"only the bottom side moves", square(), {1, 0, 0, 0},
       closed({{0, 1, 0}, {10, 1, 0}, {10, 10, 0}, {0, 10, 0}})},
      {"a short list moves the rest by 0", square(), {1}, closed({{0, 1, 0}, {10, 1, 0}, {10, 10, 0}, {0, 10, 0}})},
      {"negative distances move right", square(), {-1, -2, 0, 0},
       closed({{0, -1, 0}, {12, -1, 0}, {12, 10, 0}, {0, 10, 0}})},
      {"extra distances are ignored", square(), {0, 0, 0, 0, 5}, square()},
      {"two-arc circle loses 1 of radius", closed({{5, 0, 1}, {-5, 0, 1}}), {1, 1}, closed({{4, 0, 1}, {-4, 0, 1}})},
      {"clockwise circle grows", closed({{5, 0, -1}, {-5, 0, -1}}), {1, 1}, closed({{6, 0, -1}, {-6, 0, -1}})},
      {"open polyline ends on its moved end segments", open({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}), {1, 1},
       open({{0, 1, 0}, {9, 1, 0}, {9, 10, 0}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_near(offset_pline_per_side(c.pl, c.distances), c.want);
  }
}

TEST(OffsetPlinePerSide, CornerWhereAMovedLineCrossesAMovedCircle) {
  // A square whose right side bulges out (bulge 0.5: centre (6.25, 5), radius
  // 6.25). Moved in by 1, the circle crosses the bottom and top lines short of
  // x = 10; the crossing nearer to the moved ends is the corner.
  const Pline pl = closed({{0, 0, 0}, {10, 0, 0.5}, {10, 10, 0}, {0, 10, 0}});
  const double r = 5.25;
  const double x1 = 6.25 + std::sqrt(r * r - 25);
  const double b = std::tan(std::atan2(5, x1 - 6.25) / 2);
  expect_near(offset_pline_per_side(pl, std::vector<double>{0, 1, 0, 0}),
              closed({{0, 0, 0}, {x1, 0, b}, {x1, 10, 0}, {0, 10, 0}}));
}

TEST(OffsetPlinePerSide, SmoothJoinsKeepTheirPoints) {
  const double t = quarter_bulge;
  const std::vector<double> ones(8, 1.0);
  expect_near(offset_pline_per_side(rounded_rectangle(), ones),
              closed({{2, 1, 0}, {18, 1, t}, {19, 2, 0}, {19, 8, t},
                      {18, 9, 0}, {2, 9, t}, {1, 8, 0}, {1, 2, t}}));
}

// Smooth joins between a line and an arc moved by different distances: the
// moved line crosses the moved circle twice, symmetrically about the join, and
// the corner is where the boundary switches pieces (past the join when the
// first piece moved further in, before it otherwise). The areas are shapely's
// for the same shapes: the rounded rectangle cut down to [0.5, 19.5] x [0.5,
// 9.5], and the rectangle grown by discs of radius 2.5 about the corner centres.
TEST(OffsetPlinePerSide, SmoothJoinsMovedByDifferentDistances) {
  const double c = std::sqrt(4 - 1.5 * 1.5);  // 1.3229: half chord of y = 0.5 in the corner circle
  const double lo = 2 - c, hi = 18 + c;
  {
    SCOPED_TRACE("counter-clockwise, lines moved in by 0.5");
    const std::optional<Pline> got =
        offset_pline_per_side(rounded_rectangle(), std::vector<double>{0.5, 0, 0.5, 0, 0.5, 0, 0.5, 0});
    const double b = std::tan((std::atan2(1.5, c) - std::atan2(c, 1.5)) / 4);  // the short corner arcs
    expect_near(got, closed({{lo, 0.5, 0}, {hi, 0.5, b}, {19.5, 2 - c, 0}, {19.5, 8 + c, b},
                             {hi, 9.5, 0}, {lo, 9.5, b}, {0.5, 8 + c, 0}, {0.5, 2 - c, b}}));
    ASSERT_TRUE(got);
    EXPECT_FALSE(kernel::pline_has_self_intersection(*got));
    EXPECT_NEAR(kernel::pline_signed_area(*got), 170.9398766, 1e-5);
  }
  {
    SCOPED_TRACE("clockwise, arcs moved out by 0.5");
    Pline cw = rounded_rectangle();
    kernel::pline_invert(cw);  // starts at (0, 2); the arcs are still the odd segments
    const std::optional<Pline> got =
        offset_pline_per_side(cw, std::vector<double>{0, 0.5, 0, 0.5, 0, 0.5, 0, 0.5});
    // Each grown corner arc sweeps a quarter turn plus twice atan(1.5 / 2), clockwise.
    const double b = std::tan(-(std::numbers::pi / 2 + 2 * std::atan2(1.5, 2.0)) / 4);
    ASSERT_TRUE(got);
    EXPECT_FALSE(kernel::pline_has_self_intersection(*got));
    EXPECT_NEAR(kernel::pline_signed_area(*got), -207.7224809, 1e-5);
    expect_near(got, closed({{0, 3.5, 0}, {0, 6.5, b}, {3.5, 10, 0}, {16.5, 10, b},
                             {20, 6.5, 0}, {20, 3.5, b}, {16.5, 0, 0}, {3.5, 0, b}}));
  }
}

TEST(OffsetPlinePerSide, NothingWhenASegmentCollapsesOrTurnsOver) {
  const Pline circle = closed({{5, 0, 1}, {-5, 0, 1}});
  struct Case {
    std::string name;
    Pline pl;
    std::vector<double> distances;
  };
  const std::vector<Case> cases = {
      {"arc radius falls to 0", circle, {5, 5}},
      {"arc radius falls below 1e-5", circle, {5 - 0.5e-5, 0}},
      {"bottom side driven past the top", square(), {20}},
      // The moved bottom line meets the unmoved corner arc so far round that
      // the arc would sweep three quarters of a turn more.
      {"arc sweep grows by more than a quarter turn", rounded_rectangle(), {3}},
      {"no segments", closed({{1, 1, 0}}), {}},
      {"no vertices", open({}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(offset_pline_per_side(c.pl, c.distances).has_value());
  }
}

TEST(OffsetPlinePerSide, ZeroDistancesMergeRepeatsAndSplitWideArcs) {
  // A repeated corner, and an arc of more than half a turn from (10, 10) to (0, 10).
  const Pline pl = closed({{0, 0, 0}, {10, 0, 0}, {10, 0, 0}, {10, 10, 1.5}, {0, 10, 0}});
  const std::optional<Pline> got = offset_pline_per_side(pl, {});
  ASSERT_TRUE(got.has_value());
  const double sweep = 4 * std::atan(1.5);
  const double r = 10 * (1.5 * 1.5 + 1) / 6.0;
  const double cy = 10 - (1 - 1.5 * 1.5) / 6.0 * 10;  // centre (5, cy)
  const double a0 = std::atan2(10 - cy, 5);
  const double mid_x = 5 + r * std::cos(a0 + sweep / 2);
  const double mid_y = cy + r * std::sin(a0 + sweep / 2);
  const double b = std::tan(sweep / 8);
  expect_near(got, closed({{0, 0, 0}, {10, 0, 0}, {10, 10, b}, {mid_x, mid_y, b}, {0, 10, 0}}));
}

Part part_with(std::vector<Contour> holes, std::vector<EdgeBevel> bevels) {
  Part part;
  part.outer = Contour{0, closed({{0, 0, 0}, {100, 0, 0}, {100, 50, 0}, {0, 50, 0}}), ContourRole::Outer};
  part.holes = std::move(holes);
  part.bevels = std::move(bevels);
  return part;
}

TEST(OffsetContourByBevels, SectionAtAHeight) {
  // A clockwise hole 20 x 20.
  const Contour hole{1, closed({{40, 10, 0}, {40, 30, 0}, {60, 30, 0}, {60, 10, 0}}), ContourRole::Hole};
  const Bevel v45{Bevel::V{45}};
  const Bevel ytop{Bevel::YTop{30, 4}};
  const double i45 = 6 * std::tan(std::numbers::pi / 4);   // V 45 on 10, at z = 6
  const double i30 = 2 * std::tan(std::numbers::pi / 6);   // YTop land 4 on 10, at z = 6
  const Part part = part_with({hole}, {EdgeBevel{0, std::nullopt, v45}, EdgeBevel{0, 1, ytop},
                                       EdgeBevel{1, 2, v45}});

  // The outline: every side by the whole-contour bevel, the right side (1) by its own.
  expect_near(offset_contour_by_bevels(part, part.outer, 10, 6),
              closed({{i45, i45, 0}, {100 - i30, i45, 0}, {100 - i30, 50 - i45, 0}, {i45, 50 - i45, 0}}));
  // The hole runs clockwise: its right side (segment 2, downwards) moves out.
  expect_near(offset_contour_by_bevels(part, hole, 10, 6),
              closed({{40, 10, 0}, {40, 30, 0}, {60 + i45, 30, 0}, {60 + i45, 10, 0}}));
  // At the bottom face a V bevel has no inset: the contour comes back as it was.
  expect_near(offset_contour_by_bevels(part, part.outer, 10, 0), part.outer.pline);
}

TEST(OffsetContourByBevels, NoBevelOrOpenContour) {
  const Contour hole{7, closed({{40, 10, 0}, {40, 10, 0}, {40, 30, 0}, {60, 30, 0}, {60, 10, 0}}),
                     ContourRole::Hole};
  const Part part = part_with({hole}, {EdgeBevel{0, std::nullopt, Bevel{Bevel::V{30}}}});
  expect_near(offset_contour_by_bevels(part, hole, 10, 10),
              closed({{40, 10, 0}, {40, 30, 0}, {60, 30, 0}, {60, 10, 0}}));
  Contour open_contour = part.outer;
  open_contour.pline.closed = false;
  EXPECT_FALSE(offset_contour_by_bevels(part, open_contour, 10, 10).has_value());
}

}  // namespace
}  // namespace torvane::geometry
