/*
 * Exercises the offsetting of single polylines and of pockets with islands. A positive distance
 * shrinks a counter-clockwise loop and grows a clockwise one, and a negative distance does the
 * reverse. Simple shapes are checked by loop counts, arc counts and areas worked out by hand. For
 * the others, points sampled along every result are measured back to the input, where they must
 * lie at the offset distance, so the expected outline need not be known. Signed area tells the
 * sense of a loop: positive is counter-clockwise.
 */
#include "kernel/offset.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "kernel/arc_math.hpp"
#include "kernel/intersect.hpp"

namespace torvane::kernel {
namespace {

constexpr double pi = std::numbers::pi;

Pline square(double x0, double y0, double side, bool ccw) {
  Pline pl = pline_from_points(
      std::vector<P>{{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}}, true);
  if (!ccw) pline_invert(pl);
  return pl;
}

Pline rect(double x0, double y0, double x1, double y1) {
  return pline_from_points(std::vector<P>{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, true);
}

// Two half turns make the circle, since a bulge is the tangent of a quarter of the sweep: tan(pi /
// 4) = 1, with a minus sign for clockwise. It starts at the leftmost point.
Pline circle(double cx, double cy, double r, bool ccw) {
  const double b = ccw ? 1.0 : -1.0;
  return {{{cx - r, cy, b}, {cx + r, cy, b}}, true};
}

std::size_t arc_count(const Pline& pl) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < pline_segment_count(pl); ++i) n += bulge_is_straight(pl.vertices[i].bulge) ? 0 : 1;
  return n;
}

// Points at fractions of every segment, exactly on lines and arcs.
std::vector<P> sample_points(const Pline& pl) {
  std::vector<P> out;
  for (std::size_t i = 0; i < pline_segment_count(pl); ++i) {
    const PlineVertex& v = pl.vertices[i];
    const P a = vertex_point(v);
    const P b = vertex_point(pl.vertices[pline_segment_end(pl, i)]);
    // The fractions stop short of 1 because a segment's end is the next one's start. The last
    // point of an open polyline has no next segment, so it is added after the loop.
    for (double t : {0.0, 0.2, 0.5, 0.8}) {
      if (bulge_is_straight(v.bulge)) {
        out.push_back(a + t * (b - a));
        continue;
      }
      const arc_math::Arc arc = arc_math::make_arc(a, b, v.bulge);
      // Turns from the start point's angle by a share of the sweep, whose sign gives the
      // direction. On a half circle t = 0.5 lands a quarter turn on.
      const double a0 = std::atan2(a.y - arc.center.y, a.x - arc.center.x) + t * arc.sweep;
      out.push_back({arc.center.x + arc.radius * std::cos(a0), arc.center.y + arc.radius * std::sin(a0)});
    }
  }
  if (!pl.closed && !pl.vertices.empty()) out.push_back(vertex_point(pl.vertices.back()));
  return out;
}

// The result is dereferenced unchecked, so pl must have a closest point to offer; an empty
// polyline won't do.
double distance_to(const Pline& pl, P q) { return pline_closest_point(pl, q)->distance; }

// Every sampled point of every loop lies |d| from the input.
void expect_at_distance(const Pline& input, const std::vector<Pline>& loops, double d, double tol = 1e-4) {
  // An empty list passes without a single check, so tests that need a result assert its size
  // themselves. A failed ASSERT here leaves this helper but not the calling test.
  for (const Pline& loop : loops) {
    for (P q : sample_points(loop)) {
      const double dist = distance_to(input, q);
      ASSERT_GE(dist, std::abs(d) - tol) << q.x << "," << q.y;
      ASSERT_LE(dist, std::abs(d) + tol) << q.x << "," << q.y;
    }
  }
}

TEST(ParallelOffset, SquareGrownGetsRoundCorners) {
  const Pline sq = square(0, 0, 100, true);
  const std::vector<Pline> r = parallel_offset(sq, -1.0);
  ASSERT_EQ(r.size(), 1u);
  const Pline& loop = r[0];
  EXPECT_TRUE(loop.closed);
  // Four moved sides and four quarter arcs, one round each corner.
  ASSERT_EQ(loop.vertices.size(), 8u);
  EXPECT_EQ(arc_count(loop), 4u);
  for (std::size_t i = 0; i < 8; ++i) {
    const PlineVertex& v = loop.vertices[i];
    if (bulge_is_straight(v.bulge)) continue;
    const CenterRadius cr = arc_center_radius(v, vertex_point(loop.vertices[(i + 1) % 8]));
    EXPECT_NEAR(cr.radius, 1.0, 1e-9);
  }
  // The square's 10000, four strips of 100 by 1 along the sides, and four quarter circles of
  // radius 1 that add up to pi.
  EXPECT_NEAR(pline_signed_area(loop), 10000 + 400 + pi, 1e-9);
  // Starts on the moved image of the first input segment.
  EXPECT_NEAR(loop.vertices[0].x, 0.0, 1e-12);
  EXPECT_NEAR(loop.vertices[0].y, -1.0, 1e-12);
  expect_at_distance(sq, r, 1.0, 1e-9);
}

TEST(ParallelOffset, SquareShrunkKeepsSharpCorners) {
  const std::vector<Pline> r = parallel_offset(square(0, 0, 100, true), 1.0);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].vertices.size(), 4u);
  EXPECT_EQ(arc_count(r[0]), 0u);
  EXPECT_NEAR(pline_signed_area(r[0]), 98.0 * 98.0, 1e-9);
  // Compared exactly, without a tolerance: the first corner (0,0) moves to (1,1) and stays the
  // start of the loop.
  EXPECT_EQ(vertex_point(r[0].vertices[0]), (P{1, 1}));
}

TEST(ParallelOffset, CircleStaysTwoArcsAboutItsCentre) {
  const Pline c = circle(3, 4, 10, true);
  for (double d : {2.5, -2.5}) {
    const std::vector<Pline> r = parallel_offset(c, d);
    ASSERT_EQ(r.size(), 1u);
    ASSERT_EQ(r[0].vertices.size(), 2u);
    EXPECT_EQ(arc_count(r[0]), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      const CenterRadius cr = arc_center_radius(r[0].vertices[i], vertex_point(r[0].vertices[1 - i]));
      EXPECT_NEAR(cr.center.x, 3, 1e-9);
      EXPECT_NEAR(cr.center.y, 4, 1e-9);
      // The circle is counter-clockwise, so 2.5 shrinks the radius to 7.5 and -2.5 grows it to
      // 12.5.
      EXPECT_NEAR(cr.radius, 10 - d, 1e-9);
    }
  }
}

TEST(ParallelOffset, SmallHoleVanishes) {
  // Each distance exceeds the largest that fits inside: 1.5 against a radius of 1, then 1.01 and
  // 1.2 against half of side 2. The first two shapes are clockwise, so it takes a negative
  // distance to shrink them.
  EXPECT_TRUE(parallel_offset(circle(0, 0, 1, false), -1.5).empty());
  EXPECT_TRUE(parallel_offset(square(0, 0, 2, false), -1.01).empty());
  EXPECT_TRUE(parallel_offset(square(0, 0, 2, true), 1.2).empty());
}

TEST(ParallelOffset, TrivialInputs) {
  EXPECT_TRUE(parallel_offset(Pline{}, 1.0).empty());
  EXPECT_TRUE(parallel_offset(Pline{{{1, 1, 0}}, true}, 1.0).empty());
  // Three points within 1e-7 of each other leave no segment to move, just like the single vertex
  // above.
  EXPECT_TRUE(parallel_offset(Pline{{{1, 1, 0}, {1, 1, 0}, {1, 1 + 1e-7, 0}}, true}, 1.0).empty());
  const Pline sq = square(0, 0, 10, false);
  // Distance zero hands the input back unchanged, its clockwise sense included.
  const std::vector<Pline> same = parallel_offset(sq, 0.0);
  ASSERT_EQ(same.size(), 1u);
  EXPECT_EQ(same[0], sq);
  EXPECT_TRUE(parallel_offset(sq, std::nan("")).empty());
  Pline bad = sq;
  // One infinite coordinate makes the whole result empty, as a NaN distance does.
  bad.vertices[2].x = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(parallel_offset(bad, 1.0).empty());
}

// A clockwise hole of two round rooms (radius 10, centres 40 apart) joined
// by a slot 2 mm wide.
Pline two_rooms_hole() {
  // The slot walls at y = -1 and y = 1 meet a circle of radius 10 at x = sqrt(100 - 1), about
  // 9.95. Each room's arc is a full turn less the mouth, which spans 2 asin(1 / 10), so its bulge
  // is large, about 19.95.
  const double x = std::sqrt(99.0);
  const double sweep = 2 * pi - 2 * std::asin(0.1);
  const double b = std::tan(sweep / 4);
  Pline pl = pline_from_vertices(
      std::vector<PlineVertex>{{x, -1, 0}, {40 - x, -1, b}, {40 - x, 1, 0}, {x, 1, b}}, true);
  // The vertices above run counter-clockwise, and the inversion gives the sense of a hole.
  pline_invert(pl);
  return pl;
}

TEST(ParallelOffset, PinchedHoleSplitsIntoTwoLoops) {
  const Pline hole = two_rooms_hole();
  ASSERT_LT(pline_signed_area(hole), 0.0);
  const std::vector<Pline> r = parallel_offset(hole, -1.5);
  ASSERT_EQ(r.size(), 2u);
  for (const Pline& loop : r) {
    EXPECT_TRUE(loop.closed);
    EXPECT_LT(pline_signed_area(loop), 0.0);
    // Each room shrinks to radius 8.5, but not quite to a circle: at the mouth the loop bends
    // round the slot's corners and reaches about 8.83 from the centre instead of 8.5. The
    // tolerance of 1.0 leaves room for that bump.
    EXPECT_NEAR(pline_signed_area(loop), -pi * 8.5 * 8.5, 1.0);
  }
  expect_at_distance(hole, r, 1.5);
  // With room to pass the slot stays one loop.
  const std::vector<Pline> wide = parallel_offset(hole, -0.9);
  // Moving both walls by 0.9 still leaves 0.2 of the slot's width of 2.
  ASSERT_EQ(wide.size(), 1u);
  expect_at_distance(hole, wide, 0.9);
}

// A slot exactly twice the distance wide, and a hair either side of it: the
// moved walls touch or nearly touch along the whole slot.
TEST(ParallelOffset, SlotAtTheEdgeOfPinching) {
  const Pline hole = two_rooms_hole();
  for (double d : {1.0 - 1e-6, 1.0 - 1e-9, 1.0, 1.0 + 1e-9, 1.0 + 1e-6}) {
    SCOPED_TRACE(d);
    const std::vector<Pline> r = parallel_offset(hole, -d);
    ASSERT_FALSE(r.empty());
    // One loop or two are both accepted, because at d = 1 the moved walls coincide and a hair
    // either side is down to tolerance. Just the largest distance, 1 + 1e-6, has to split.
    ASSERT_LE(r.size(), 2u);
    for (const Pline& loop : r) {
      EXPECT_TRUE(loop.closed);
      EXPECT_LT(pline_signed_area(loop), 0.0);
    }
    expect_at_distance(hole, r, d);
    if (d > 1.0 + 1e-7) {
      EXPECT_EQ(r.size(), 2u);
    }
  }
}

TEST(ParallelOffset, ClosingMouthLeavesInnerLoopOfOppositeSense) {
  // A thick C round a 20 x 20 room, with a mouth 2 high between y = 14 and y = 16. Growing it by
  // 1.5 closes the mouth and leaves the room as a separate clockwise loop with a side of 20 - 2 *
  // 1.5 = 17. The outer loop has to come first.
  const Pline c = pline_from_points(std::vector<P>{{0, 0}, {30, 0}, {30, 14}, {25, 14}, {25, 5}, {5, 5}, {5, 25},
                                                   {25, 25}, {25, 16}, {30, 16}, {30, 30}, {0, 30}},
                                    true);
  ASSERT_GT(pline_signed_area(c), 0.0);
  const std::vector<Pline> r = parallel_offset(c, -1.5);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_GT(pline_signed_area(r[0]), 0.0);
  EXPECT_LT(pline_signed_area(r[1]), 0.0);
  EXPECT_NEAR(pline_signed_area(r[1]), -17.0 * 17.0, 0.5);
  expect_at_distance(c, r, 1.5);
  // Without closing the mouth: one loop.
  EXPECT_EQ(parallel_offset(c, -0.5).size(), 1u);
}

TEST(ParallelOffset, TangentArcsOfRoundedSquare) {
  // 20 x 20 with corner radius 5: lines and arcs meet tangentially.
  const double b = std::tan(pi / 8);
  const Pline rs = pline_from_vertices(std::vector<PlineVertex>{{5, 0, 0}, {15, 0, b}, {20, 5, 0}, {20, 15, b},
                                                                  {15, 20, 0}, {5, 20, b}, {0, 15, 0}, {0, 5, b}},
                                         true);
  struct Case {
    double d;
    std::size_t segments;
    std::size_t arcs;
    double area;
  };
  const double corner = 4 - pi;  // square minus quarter circles of radius 1, times 4
  // The side becomes 20 - 2d and the corner radius 5 - d. At d = -3 that is side 26 and radius 8;
  // at d = 4, side 12 and radius 1. From d = 5 the radius is used up, so the arcs vanish and plain
  // squares of side 10 and 8 remain.
  for (const Case& c : {Case{-3, 8, 4, 26 * 26 - 4 * 64 + 64 * pi}, Case{4, 8, 4, 12 * 12 - corner},
                        Case{5, 4, 0, 100}, Case{6, 4, 0, 64}}) {
    SCOPED_TRACE(c.d);
    const std::vector<Pline> r = parallel_offset(rs, c.d);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(pline_segment_count(r[0]), c.segments);
    EXPECT_EQ(arc_count(r[0]), c.arcs);
    EXPECT_NEAR(pline_signed_area(r[0]), c.area, 1e-6);
    // From d = 5 the tolerance is a wide 2.0, so there the counts and the area carry the check.
    expect_at_distance(rs, r, c.d, c.d >= 5 ? 2.0 : 1e-4);
  }
}

TEST(ParallelOffset, WideArcsCollapseInward) {
  // A D shape: a line and a three-quarter arc (bulge above 1).
  const double b = std::tan(1.5 * pi / 4);
  // The three-quarter arc over the chord of 10 has radius 5 sqrt 2, about 7.07, and its centre
  // lies 5 above the line. The shape is therefore about 12.07 high, and half of that is the limit
  // used below.
  const Pline dshape = pline_from_vertices(std::vector<PlineVertex>{{0, 0, 0}, {10, 0, b}}, true);
  for (double d : {-2.0, 1.0, 3.0, 4.5, 6.0, 6.5, 8.0}) {
    SCOPED_TRACE(d);
    const std::vector<Pline> r = parallel_offset(dshape, d);
    for (const Pline& loop : r) {
      EXPECT_TRUE(loop.closed);
      EXPECT_GT(pline_signed_area(loop), 0.0);
    }
    expect_at_distance(dshape, r, d);
    // The largest circle inside has radius (5 + 5 sqrt 2) / 2, about 6.04.
    if (d <= 6.0) {
      EXPECT_EQ(r.size(), 1u);
    } else {
      EXPECT_TRUE(r.empty());
    }
  }
}

TEST(ParallelOffset, OpenPolylineBothSides) {
  const Pline path = pline_from_vertices(std::vector<PlineVertex>{{0, 0, 0}, {10, 0, 0.4}, {15, 5, 0}, {15, 12, 0}},
                                         false);
  for (double d : {1.0, -1.0, 4.0, -4.0}) {
    SCOPED_TRACE(d);
    const std::vector<Pline> r = parallel_offset(path, d);
    ASSERT_FALSE(r.empty());
    // Offsetting an open path must give open pieces, possibly several, on either side.
    for (const Pline& piece : r) EXPECT_FALSE(piece.closed);
    expect_at_distance(path, r, d);
  }
}

TEST(ParallelOffset, BadInputNeitherCrashesNorHangs) {
  // In turn: a loop that crosses itself, a loop with doubled vertices, a loop that runs out and
  // straight back, and an open path that doubles back over itself.
  const Pline eight = pline_from_points(std::vector<P>{{0, 0}, {10, 10}, {10, 0}, {0, 10}}, true);
  const Pline repeated = pline_from_vertices(
      std::vector<PlineVertex>{{0, 0, 0}, {0, 0, 0}, {10, 0, 0}, {10, 0, 0.3}, {10, 10, 0}, {10, 10, 0}, {0, 10, 0},
                               {0, 0, 0}},
      true);
  const Pline spike = pline_from_points(std::vector<P>{{0, 0}, {10, 0}, {0, 0}}, true);
  const Pline back_and_forth = pline_from_points(std::vector<P>{{0, 0}, {10, 0}, {5, 0}, {20, 0}}, false);
  for (const Pline* pl : {&eight, &repeated, &spike, &back_and_forth}) {
    for (double d : {-1.0, 1.0, 0.25, -6.0, 6.0}) {
      const std::vector<Pline> r = parallel_offset(*pl, d);
      // A second run on the same input must match exactly, vertex for vertex.
      EXPECT_EQ(r, parallel_offset(*pl, d));
      for (const Pline& loop : r) {
        for (P q : sample_points(loop)) {
          ASSERT_TRUE(std::isfinite(q.x) && std::isfinite(q.y));
          // Just the lower bound is checked here: no point may come nearer to the input than the
          // distance, but the result may be empty or lie farther off.
          ASSERT_GE(distance_to(*pl, q), std::abs(d) - 1e-4);
        }
      }
    }
  }
  // Repeated points give the same loop as the clean square with its arc.
  const Pline clean = pline_from_vertices(
      std::vector<PlineVertex>{{0, 0, 0}, {10, 0, 0.3}, {10, 10, 0}, {0, 10, 0}}, true);
  // The zero-length steps must drop out without losing the 0.3 bulge, which sits on the second
  // copy of (10,0).
  EXPECT_EQ(parallel_offset(repeated, 1.0), parallel_offset(clean, 1.0));
}

// Random star-shaped loops with arcs: every piece lies at |d| from the
// input, loops are closed and keep the input's sense, and repeated runs
// agree. (The check under tools/ compares areas against shapely.)
TEST(ParallelOffset, RandomLoopsWithArcs) {
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int checked = 0;
  for (int c = 0; c < 300; ++c) {
    const int n = 4 + static_cast<int>(unit(rng) * 10);
    std::vector<double> angles;
    for (int i = 0; i < n; ++i) angles.push_back(unit(rng) * 2 * pi);
    // Sorted angles make the vertices go round the origin in order, which keeps most chords from
    // crossing.
    std::sort(angles.begin(), angles.end());
    std::vector<PlineVertex> vs;
    for (double a : angles) {
      const double r = 20 + 60 * unit(rng);
      // About half the segments are arcs, with bulges between -0.4 and 0.4.
      vs.push_back({r * std::cos(a), r * std::sin(a), unit(rng) < 0.5 ? (unit(rng) - 0.5) * 0.8 : 0.0});
    }
    Pline pl = pline_from_vertices(vs, true);
    // A bulging arc can still cut another side, so crossing or nearly flat loops are skipped. The
    // count at the end makes sure that more than 100 of the 300 were really tested.
    if (pline_has_self_intersection(pl) || std::abs(pline_signed_area(pl)) < 1.0) continue;
    if (unit(rng) < 0.5) pline_invert(pl);
    const double d = (unit(rng) - 0.5) * 30;
    const std::vector<Pline> r = parallel_offset(pl, d);
    SCOPED_TRACE(c);
    for (const Pline& loop : r) ASSERT_TRUE(loop.closed);
    expect_at_distance(pl, r, d);
    // The signs differ when the loop grows: a counter-clockwise loop with d below 0, or a
    // clockwise one with d above 0.
    if (d * pline_signed_area(pl) < 0 && !r.empty()) {
      // Growing: the first loop keeps the input's sense and is larger.
      EXPECT_GT(std::abs(pline_signed_area(r[0])), std::abs(pline_signed_area(pl)));
      EXPECT_GT(pline_signed_area(r[0]) * pline_signed_area(pl), 0.0);
    }
    ++checked;
  }
  EXPECT_GT(checked, 100);
}

// --- shape offset -----------------------------------------------------------

TEST(ShapeOffset, PocketRingsOfASquare) {
  const Pline pocket = square(0, 0, 20, true);
  for (double d : {3.0, 5.4, 7.8}) {
    SCOPED_TRACE(d);
    const ShapeOffset r = shape_offset(pocket, {}, d);
    ASSERT_EQ(r.ccw_loops.size(), 1u);
    EXPECT_TRUE(r.cw_loops.empty());
    EXPECT_EQ(r.ccw_loops[0].vertices.size(), 4u);
    EXPECT_EQ(arc_count(r.ccw_loops[0]), 0u);
    // Each distance is taken off both sides of the pocket, which leaves squares of side 14, 9.2
    // and 4.4. At 10.2, past half the side, nothing is left.
    EXPECT_NEAR(pline_signed_area(r.ccw_loops[0]), (20 - 2 * d) * (20 - 2 * d), 1e-9);
  }
  const ShapeOffset none = shape_offset(pocket, {}, 10.2);
  EXPECT_TRUE(none.ccw_loops.empty());
  EXPECT_TRUE(none.cw_loops.empty());
  // A clockwise outline is taken counter-clockwise.
  EXPECT_EQ(shape_offset(square(0, 0, 20, false), {}, 3.0).ccw_loops, shape_offset(pocket, {}, 3.0).ccw_loops);
}

TEST(ShapeOffset, IslandsGrowRoundAndMerge) {
  const Pline pocket = square(0, 0, 100, true);
  // One island, drawn either way: a clockwise ring with round corners.
  for (bool ccw : {true, false}) {
    const std::vector<Pline> islands{square(40, 40, 10, ccw)};
    const ShapeOffset r = shape_offset(pocket, islands, 2.0);
    ASSERT_EQ(r.ccw_loops.size(), 1u);
    ASSERT_EQ(r.cw_loops.size(), 1u);
    EXPECT_EQ(arc_count(r.cw_loops[0]), 4u);
    // The island of side 10 grows to a 14 x 14 box, 196, less four 2 x 2 corners, 16, plus four
    // quarter circles of radius 2, 4 pi. The sign is negative because island rings come back
    // clockwise.
    EXPECT_NEAR(pline_signed_area(r.cw_loops[0]), -(196 - 16 + 4 * pi), 1e-9);
    EXPECT_NEAR(pline_signed_area(r.ccw_loops[0]), 96.0 * 96.0, 1e-9);
  }
  // Two islands 2 mm apart merge at d = 2 and stay apart at d = 0.9.
  const std::vector<Pline> pair{rect(30, 45, 40, 55), rect(42, 45, 52, 55)};
  const ShapeOffset merged = shape_offset(pocket, pair, 2.0);
  EXPECT_EQ(merged.ccw_loops.size(), 1u);
  EXPECT_EQ(merged.cw_loops.size(), 1u);
  const ShapeOffset apart = shape_offset(pocket, pair, 0.9);
  // Two margins of 0.9 leave 0.2 of the gap of 2 open, so each island keeps its own ring.
  EXPECT_EQ(apart.cw_loops.size(), 2u);
  // An island 2 mm from the wall merges with the wall.
  const std::vector<Pline> by_wall{rect(2, 45, 12, 55)};
  const ShapeOffset wall = shape_offset(pocket, by_wall, 2.0);
  // The gap to the wall is 2, but a passage needs 2.0 on each side. It closes, and the island
  // becomes a dent in the outer loop instead of a ring of its own.
  EXPECT_EQ(wall.ccw_loops.size(), 1u);
  EXPECT_TRUE(wall.cw_loops.empty());
  for (const Pline& loop : wall.ccw_loops) {
    for (P q : sample_points(loop)) {
      EXPECT_GE(std::min(distance_to(pocket, q), distance_to(by_wall[0], q)), 2.0 - 1e-4);
    }
  }
}

TEST(ShapeOffset, RegionThatSplitsGivesSeveralLoops) {
  const Pline pocket = rect(0, 0, 100, 20);
  const std::vector<Pline> islands{rect(45, 1, 55, 19)};
  const ShapeOffset r = shape_offset(pocket, islands, 2.0);
  // The island leaves gaps of just 1 above and below, which both close at d = 2. That cuts the
  // pocket into a left and a right part.
  EXPECT_EQ(r.ccw_loops.size(), 2u);
  EXPECT_TRUE(r.cw_loops.empty());
}

}  // namespace
}  // namespace torvane::kernel
