/*
 * Checks the polyline kernel, in which a vertex holds a point and the bulge of the segment it
 * starts: the tangent of a quarter of the sweep, so 0 is straight, 1 a counter-clockwise half
 * circle and a negative value clockwise. Hand-worked shapes pin areas, winding numbers, splits and
 * rotations, then seeded random arcs try rotation and flattening more widely. Many results are
 * compared exactly, so reordering arithmetic in the kernel can fail a test. The random tests lean
 * on arc_center_radius and closest_point_on_segment as their reference.
 */
#include "kernel/pline.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

namespace torvane::kernel {
namespace {

constexpr double pi = std::numbers::pi;

// Bulge 1 is a counter-clockwise half turn, so the first arc runs from the left end through (cx,
// cy - r) and the second returns over the top.
Pline circle(double cx, double cy, double r) {
  return {{{cx - r, cy, 1.0}, {cx + r, cy, 1.0}}, true};
}

Pline square(double x0, double y0, double side, bool ccw) {
  Pline pl = pline_from_points(
      std::vector<P>{{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}}, true);
  if (!ccw) pline_invert(pl);
  return pl;
}

// Distance from q to the arc of segment (start, end).
double distance_to_segment(const PlineVertex& s, P end, P q) {
  const P c = closest_point_on_segment(s, end, q);
  return std::hypot(q.x - c.x, q.y - c.y);
}

TEST(Pline, CircleOfTwoHalfArcs) {
  const Pline c = circle(0, 0, 5);
  EXPECT_NEAR(pline_signed_area(c), 25 * pi, 1e-12);
  EXPECT_NEAR(pline_length(c), 10 * pi, 1e-12);
  const auto box = pline_extents(c);
  ASSERT_TRUE(box);
  EXPECT_NEAR(box->min.x, -5, 1e-12);
  EXPECT_NEAR(box->min.y, -5, 1e-12);
  EXPECT_NEAR(box->max.x, 5, 1e-12);
  EXPECT_NEAR(box->max.y, 5, 1e-12);
  // The centre lies on the chord both arcs share. (0, 4.9) is off it and counts as inside only if
  // the arcs themselves are followed, because the polygon of the two vertices encloses nothing.
  EXPECT_NE(pline_winding_number(c, {0, 0}), 0);
  EXPECT_EQ(pline_winding_number(c, {0, 4.9}), 1);
  EXPECT_EQ(pline_winding_number(c, {5.1, 0}), 0);
  EXPECT_EQ(pline_winding_number(c, {0, -5.1}), 0);

  Pline cw = c;
  pline_invert(cw);
  EXPECT_NEAR(pline_signed_area(cw), -25 * pi, 1e-12);
  EXPECT_EQ(pline_winding_number(cw, {0, 0}), -1);
  EXPECT_EQ(pline_extents(cw), pline_extents(c));
}

TEST(Pline, PointInsideBulgeButOutsideChordIsInside) {
  // Square whose right side bulges outward (a CCW arc of bulge 0.5).
  const Pline pl{{{0, 0, 0}, {10, 0, 0.5}, {10, 10, 0}, {0, 10, 0}}, true};
  EXPECT_TRUE(pline_contains_point(pl, {11, 5}));   // sagitta 2.5: up to x = 12.5
  EXPECT_FALSE(pline_contains_point(pl, {12.6, 5}));
  EXPECT_TRUE(pline_contains_point(pl, {5, 5}));
  // The same side bulging inward (CW arc) removes that region.
  const Pline dent{{{0, 0, 0}, {10, 0, -0.5}, {10, 10, 0}, {0, 10, 0}}, true};
  EXPECT_FALSE(pline_contains_point(dent, {9, 5}));
  EXPECT_TRUE(pline_contains_point(dent, {7, 5}));
  // Area grows by the circular segment.
  const double r = 10 * (1 + 0.25) / 2;  // c (b^2 + 1) / (4 b)
  // Chord 10 and bulge 0.5 give radius 6.25 and a sweep of about 1.855, whose sine is 0.96. The
  // circular segment is about 17.47, so the areas are near 117.47 and 82.53.
  const double t = 4 * std::atan(0.5);
  EXPECT_NEAR(pline_signed_area(pl), 100 + 0.5 * r * r * (t - std::sin(t)), 1e-9);
  EXPECT_NEAR(pline_signed_area(dent), 100 - 0.5 * r * r * (t - std::sin(t)), 1e-9);
  // Extents reach the arc's extreme.
  EXPECT_NEAR(pline_extents(pl)->max.x, 12.5, 1e-12);
  EXPECT_NEAR(pline_extents(dent)->max.x, 10, 0);
  // An open polyline holds no point and has no area.
  Pline open = pl;
  open.closed = false;
  EXPECT_FALSE(pline_contains_point(open, {5, 5}));
  EXPECT_EQ(pline_signed_area(open), 0.0);
}

TEST(Pline, SquareWithHoleAreaWhateverTheDirections) {
  for (bool outer_ccw : {true, false}) {
    for (bool hole_ccw : {true, false}) {
      const Pline outer = square(0, 0, 100, outer_ccw);
      const Pline hole = square(45, 45, 10, hole_ccw);
      EXPECT_EQ(std::abs(pline_signed_area(outer)) - std::abs(pline_signed_area(hole)), 9900.0);
      EXPECT_EQ(pline_signed_area(outer) > 0, outer_ccw);
    }
  }
}

TEST(Pline, InvertIsExactAndSelfInverse) {
  const Pline pl{{{0, 0, 0.3}, {10, 0, -0.2}, {10, 10, 0}, {0, 10, 1}}, true};
  Pline r = pl;
  pline_invert(r);
  ASSERT_EQ(r.vertices.size(), 4u);
  // Reversed order; each bulge moved to the vertex that now starts its arc.
  EXPECT_EQ(r.vertices[0], (PlineVertex{0, 10, -0.0}));
  // The arc from (10, 0) to (10, 10) kept its bulge -0.2 on its start; run backwards it starts at
  // (10, 10) and turns the other way, hence 0.2.
  EXPECT_EQ(r.vertices[1], (PlineVertex{10, 10, 0.2}));
  EXPECT_EQ(r.vertices[2], (PlineVertex{10, 0, -0.3}));
  EXPECT_EQ(r.vertices[3], (PlineVertex{0, 0, -1}));
  EXPECT_NEAR(pline_signed_area(r), -pline_signed_area(pl), 1e-12);
  EXPECT_NEAR(pline_length(r), pline_length(pl), 1e-12);
  pline_invert(r);
  EXPECT_EQ(r, pl);

  Pline open{{{0, 0, 0.5}, {10, 0, 0}, {10, 10, 0}}, false};
  pline_invert(open);
  EXPECT_EQ(open.vertices[1], (PlineVertex{10, 0, -0.5}));
  // The last vertex of an open polyline starts no segment, so its bulge shapes nothing and only
  // its x is checked.
  EXPECT_EQ(open.vertices[2].x, 0);
}

TEST(Pline, SplitWideArcs) {
  struct Case {
    const char* name;
    std::vector<PlineVertex> in;
    bool closed;
    std::size_t out_count;
  };
  // A segment whose bulge exceeds 1 in size is split in two, which adds one vertex; a half circle
  // is the widest arc kept whole. The closed triangle grows from 3 to 4 because its closing arc
  // counts too.
  const Case cases[] = {
      {"open last bulge 3 is not split", {{0, 0, 0}, {10, 0, 3}}, false, 2},
      {"half circle kept", {{0, 0, 1}, {10, 0, -1}}, true, 2},
      {"bulge 2 split", {{0, 0, 2}, {10, 0, 0}}, false, 3},
      {"closing arc split", {{0, 0, 0}, {10, 0, 0}, {10, 10, -2}}, true, 4},
      {"bulge 1e10 split", {{0, 0, 1e10}, {10, 0, 0}}, false, 3},
      {"NaN bulge kept", {{0, 0, std::numeric_limits<double>::quiet_NaN()}, {10, 0, 0}}, false, 2},
  };
  for (const Case& c : cases) {
    const Pline pl = pline_from_vertices(c.in, c.closed);
    EXPECT_EQ(pl.vertices.size(), c.out_count) << c.name;
    EXPECT_EQ(pl.closed, c.closed) << c.name;
    for (std::size_t i = 0; i < pline_segment_count(pl); ++i) {
      // Written as "not greater than 1" because a comparison with NaN is false: the kept NaN bulge
      // passes here, whereas EXPECT_LE would fail on it.
      EXPECT_FALSE(std::abs(pl.vertices[i].bulge) > 1.0) << c.name;
    }
  }

  // b = 2: h = 2 / (sqrt 5 + 1), the midpoint on the original arc.
  const Pline two = pline_from_vertices(std::vector<PlineVertex>{{0, 0, 2}, {10, 0, 0}}, false);
  // Bulge is the tangent of a quarter sweep, so halving the sweep turns b into b / (sqrt(b * b +
  // 1) + 1). Both halves get this same value.
  const double h = 2 / (std::sqrt(5.0) + 1);
  EXPECT_NEAR(h, 0.618, 1e-3);
  EXPECT_EQ(two.vertices[0].bulge, h);
  EXPECT_EQ(two.vertices[1].bulge, h);
  EXPECT_EQ(vertex_point(two.vertices[1]), (P{5, -10}));  // (A+B)/2 + (b/2)(dy, -dx)
  const CenterRadius cr = arc_center_radius({0, 0, 2}, {10, 0});
  EXPECT_NEAR(std::hypot(5 - cr.center.x, -10 - cr.center.y), cr.radius, 1e-12);
  // Same path: length of the two halves is the original arc length.
  EXPECT_NEAR(pline_length(two), cr.radius * 4 * std::atan(2.0), 1e-12);

  // Closed, last vertex bulge -2: the midpoint is computed towards vertex 0.
  const Pline closing = pline_from_vertices(
      std::vector<PlineVertex>{{0, 0, 0}, {10, 0, 0}, {10, 10, -2}}, true);
  // d runs from vertex 2 to vertex 0, so the expected midpoint is (5 + 10, 5 - 10) = (15, -5).
  const P d{0 - 10, 0 - 10};
  EXPECT_EQ(vertex_point(closing.vertices[3]), (P{5 + (-1) * d.y, 5 - (-1) * d.x}));

  // 1e10: two arcs of bulge just under 1, together a full turn.
  const Pline huge = pline_from_vertices(std::vector<PlineVertex>{{0, 0, 1e10}, {10, 0, 0}}, false);
  EXPECT_LT(huge.vertices[0].bulge, 1.0);
  EXPECT_GT(huge.vertices[0].bulge, 0.999999);

  EXPECT_TRUE(pline_from_vertices({}, true).vertices.empty());
}

TEST(Pline, SliverAndSegmentHelpers) {
  EXPECT_TRUE(pline_is_sliver(Pline{{{1, 1, 0}}, true}));
  EXPECT_TRUE(pline_is_sliver(Pline{{{0, 0, 0}, {10, 0, 0}}, true}));
  // Coincident vertices do not count as a sliver, so a false result does not prove that the loop
  // has area.
  EXPECT_FALSE(pline_is_sliver(Pline{{{3, 3, 0}, {3, 3, 0}, {3, 3, 0}}, true}));
  EXPECT_FALSE(pline_is_sliver(square(0, 0, 1, true)));
  // Measures that overflow: a square of side 1e300 (infinite area), a line there and back (NaN).
  EXPECT_TRUE(pline_is_sliver(square(-1e300, -1e300, 1e300, true)));
  EXPECT_TRUE(pline_is_sliver(Pline{{{1e308, 0, 0}, {-1e308, 0, 0}}, true}));
  EXPECT_TRUE(pline_is_sliver(pline_from_points(std::vector<P>{{0, 0}, {100, 0}, {100, 1e-3}}, true)));

  for (double b : {1.0, -1.0}) {
    const CenterRadius cr = arc_center_radius({0, 0, b}, {10, 0});
    EXPECT_EQ(cr.center, (P{5, 0}));
    EXPECT_EQ(cr.radius, 5);
  }
  EXPECT_EQ(segment_tangent_at({2, 2, 0}, {2, 2}, {2, 2}), (P{0, 0}));
  EXPECT_EQ(segment_tangent_at({0, 0, 0}, {0, 5}, {0, 1}), (P{0, 1}));
  // CCW half circle from (-5,0) to (5,0) below the chord: at the bottom it runs +x.
  const P t = segment_tangent_at({-5, 0, 1}, {5, 0}, {0, -5});
  EXPECT_NEAR(t.x, 1, 1e-15);
  EXPECT_NEAR(t.y, 0, 1e-15);
  // Start and end coincide, so this is a plain point distance. The later (-3, 4) also gives 5,
  // because it projects before the start and is clamped to it; the infinite line would give 4.
  const SegmentDistance sd = point_segment_distance({3, 4}, {0, 0}, {0, 0});
  EXPECT_EQ(sd.distance, 5);
  EXPECT_EQ(sd.distance_sq, 25);
  EXPECT_EQ(point_segment_distance({5, 3}, {0, 0}, {10, 0}).distance, 3);
  EXPECT_EQ(point_segment_distance({-3, 4}, {0, 0}, {10, 0}).distance, 5);
  EXPECT_EQ(arc_midpoint({-5, 0, 1}, {5, 0}), (P{0, -5}));
}

TEST(Pline, ConvexHullTable) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::vector<P> in;
    std::vector<P> out;
  };
  // Each non-empty hull starts at the smallest x, then the smallest y, and runs counter-clockwise
  // where it has area. Collinear points drop out, as do points with a NaN or infinite coordinate.
  // Coincident points collapse to two equal entries, so the size is not a count of distinct
  // points.
  const Case cases[] = {
      {{{0, 0}, {1, 0}, {2, 0}, {1, 1}}, {{0, 0}, {2, 0}, {1, 1}}},
      {{{0, 0}, {1, 0}, {2, 0}}, {{0, 0}, {2, 0}}},
      {{{4, 5}}, {{4, 5}}},
      {{{1, 1}, {1, 1}, {1, 1}}, {{1, 1}, {1, 1}}},
      {{{3, 3}, {1, 1}}, {{1, 1}, {3, 3}}},
      {{{0, 0}, {nan, 1}, {2, 0}, {1, inf}, {1, 2}}, {{0, 0}, {2, 0}, {1, 2}}},
      {{{nan, nan}}, {}},
      {{{2, 2}, {0, 0}, {2, 0}, {0, 2}, {1, 1}, {0, 0}}, {{0, 0}, {2, 0}, {2, 2}, {0, 2}}},
  };
  for (const Case& c : cases) EXPECT_EQ(convex_hull_points(c.in), c.out);
}

TEST(Pline, OutlinesFromFlatCoords) {
  // Five numbers make two points and a stray, too few for an outline, so the first list is
  // dropped. The second has three points and its unpaired 9 is ignored.
  const std::vector<std::vector<double>> in{{1, 2, 3, 4, 5}, {0, 0, 1, 0, 1, 1, 9}};
  const auto out = outlines_from_flat_coords(in);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], (std::vector<P>{{0, 0}, {1, 0}, {1, 1}}));
}

TEST(Pline, ClosestPoint) {
  // Query at an arc's centre gives its start.
  EXPECT_EQ(closest_point_on_segment({-5, 0, 1}, {5, 0}, {0, 0}), (P{-5, 0}));
  // Ray from the centre outside the sweep: the nearer end.
  EXPECT_EQ(closest_point_on_segment({-5, 0, 1}, {5, 0}, {4, 3}), (P{5, 0}));
  const P on = closest_point_on_segment({-5, 0, 1}, {5, 0}, {0, -9});
  EXPECT_NEAR(on.x, 0, 1e-15);
  EXPECT_NEAR(on.y, -5, 1e-15);
  EXPECT_EQ(closest_point_on_segment({0, 0, 0}, {10, 0}, {12, 3}), (P{10, 0}));

  EXPECT_FALSE(pline_closest_point(Pline{}, {0, 0}));
  const auto single = pline_closest_point(Pline{{{3, 4, 0}}, false}, {0, 0});
  EXPECT_EQ(single->point, (P{3, 4}));
  EXPECT_EQ(single->distance, 5);
  // Equidistant from segments 0 and 3 at the corner region: the first wins.
  const Pline sq = square(0, 0, 10, true);
  const auto corner = pline_closest_point(sq, {-1, -1});
  EXPECT_EQ(corner->segment, 0u);
  EXPECT_EQ(corner->point, (P{0, 0}));
  // Segment 3 is the side from (0, 10) back to (0, 0). If the search left out the closing segment,
  // the nearest point would be a corner about 5.39 away.
  const auto closing = pline_closest_point(sq, {-2, 5});
  EXPECT_EQ(closing->segment, 3u);
  EXPECT_EQ(closing->distance, 2);
}

TEST(Pline, RemoveRepeated) {
  // Two pairs lie within 1e-5: vertices 1 and 2, and the last with the first across the closure,
  // so six become four. A merged vertex keeps the earlier position but the later bulge.
  const Pline pl{{{0, 0, 0}, {10, 0, 0}, {10, 1e-6, 0.5}, {10, 10, 0}, {0, 10, 0}, {0, 1e-7, 0}},
                 true};
  const Pline out = pline_remove_repeated(pl, 1e-5);
  ASSERT_EQ(out.vertices.size(), 4u);
  EXPECT_EQ(out.vertices[1], (PlineVertex{10, 0, 0.5}));  // keeps the arc that follows
  EXPECT_EQ(out.vertices[3], (PlineVertex{0, 10, 0}));
  EXPECT_EQ(pline_remove_repeated(Pline{{{1, 1, 0}, {1, 1, 0}}, false}, 1e-5).vertices.size(), 1u);
}

TEST(Pline, StartingAtMiddleOfArcKeepsPathAndLength) {
  const Pline pl{{{0, 0, 0}, {10, 0, 0.7}, {10, 10, 0}, {0, 10, -0.4}}, true};
  const double before = pline_length(pl);
  const double area = pline_signed_area(pl);
  const P mid = arc_midpoint(pl.vertices[1], vertex_point(pl.vertices[2]));
  const auto r = pline_starting_at(pl, 1, mid);
  ASSERT_TRUE(r);
  // Splitting the arc adds a start vertex, so the order is mid, (10, 10), (0, 10), (0, 0), (10,
  // 0). The last one carries the first half of the arc and closes the loop to mid.
  ASSERT_EQ(r->vertices.size(), 5u);
  EXPECT_EQ(vertex_point(r->vertices[0]), mid);
  EXPECT_NEAR(pline_length(*r), before, 1e-12 * before);
  // The area also scales the tolerance, which works only because this loop runs counter-clockwise
  // and its area is positive.
  EXPECT_NEAR(pline_signed_area(*r), area, 1e-11 * area);
  EXPECT_NEAR(r->vertices[0].bulge, r->vertices[4].bulge, 1e-15);  // halves of one arc
  const CenterRadius cr = arc_center_radius(pl.vertices[1], vertex_point(pl.vertices[2]));
  EXPECT_NEAR(std::hypot(mid.x - cr.center.x, mid.y - cr.center.y), cr.radius, 1e-12);
  // The polyline runs through every original vertex in order from there.
  EXPECT_EQ(r->vertices[1], pl.vertices[2]);
  EXPECT_EQ(r->vertices[3], pl.vertices[0]);
  EXPECT_EQ(vertex_point(r->vertices[4]), vertex_point(pl.vertices[1]));

  // Random points on random arcs of a circle loop.
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int i = 0; i < 500; ++i) {
    const double b = (u(rng) * 2 - 1);
    // The radius grows as 1 / |b|, so a nearly straight arc would put the centre far away and cost
    // digits that the tolerances below need.
    if (std::abs(b) < 1e-3) continue;
    // The chord is at least 1 long because x starts at 1, so no arc degenerates. With two
    // vertices, 1 - seg is the end of segment seg.
    const Pline loop{{{0, 0, b}, {20 * u(rng) + 1, 5 * u(rng), b}}, true};
    const std::size_t seg = i % 2;
    const PlineVertex& s = loop.vertices[seg];
    const P e = vertex_point(loop.vertices[1 - seg]);
    const CenterRadius c = arc_center_radius(s, e);
    const P start = vertex_point(s) - c.center;
    // Picks a point between 5% and 95% of the signed sweep by rotating the start about the centre.
    // Staying off the ends avoids the snap to a vertex, which would add no vertex.
    const double t = 4 * std::atan(b) * (0.05 + 0.9 * u(rng));
    const P at{c.center.x + start.x * std::cos(t) - start.y * std::sin(t),
               c.center.y + start.x * std::sin(t) + start.y * std::cos(t)};
    const auto rot = pline_starting_at(loop, seg, at);
    ASSERT_TRUE(rot);
    EXPECT_NEAR(pline_length(*rot), pline_length(loop), 1e-12 * pline_length(loop));
    EXPECT_NEAR(distance_to_segment(s, e, vertex_point(rot->vertices[0])), 0, 1e-9);
  }
}

TEST(Pline, StartingAtEdgeCases) {
  const Pline sq = square(0, 0, 10, true);
  Pline open = sq;
  open.closed = false;
  EXPECT_FALSE(pline_starting_at(open, 0, {5, 0}));
  EXPECT_FALSE(pline_starting_at(sq, 4, {5, 0}));
  // Onto a vertex (within tolerance): just a rotation.
  const auto at_vertex = pline_starting_at(sq, 1, {10, 10 + 4e-6});
  ASSERT_TRUE(at_vertex);
  // Segment 1 ends at (10, 10) and the request lies 4e-6 beyond it, so no vertex is inserted and
  // the loop starts at that corner.
  EXPECT_EQ(at_vertex->vertices.size(), 4u);
  EXPECT_EQ(vertex_point(at_vertex->vertices[0]), (P{10, 10}));
  // Nearest-segment form: onto the closing side.
  const auto side = pline_starting_at(sq, P{0, 4});
  ASSERT_TRUE(side);
  EXPECT_EQ(vertex_point(side->vertices[0]), (P{0, 4}));
  EXPECT_EQ(vertex_point(side->vertices[1]), (P{0, 0}));
  EXPECT_EQ(pline_length(*side), 40);
}

TEST(Pline, FlatteningStaysWithinTolerance) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int i = 0; i < 2000; ++i) {
    const double b = (u(rng) * 2 - 1);
    if (std::abs(b) < 1e-6) continue;
    const PlineVertex s{100 * u(rng) - 50, 100 * u(rng) - 50, b};
    const P e{s.x + 40 * u(rng) - 20, s.y + 40 * u(rng) - 20};
    const double tol = std::pow(10.0, -1 - 3 * u(rng));
    const Pline arc{{s, {e.x, e.y, 0}}, false};
    const std::vector<P> pts = pline_points_within(arc, tol);
    ASSERT_GE(pts.size(), 2u);
    // The ends are compared exactly, because neighbouring segments would leave gaps if flattening
    // recomputed shared vertices from each circle.
    EXPECT_EQ(pts.front(), vertex_point(s));
    EXPECT_EQ(pts.back(), e);
    const CenterRadius c = arc_center_radius(s, e);
    for (std::size_t k = 0; k + 1 < pts.size(); ++k) {
      // Points lie on the arc, and each chord's midpoint (its farthest point
      // from the arc) stays within the tolerance.
      EXPECT_NEAR(std::hypot(pts[k].x - c.center.x, pts[k].y - c.center.y), c.radius, 1e-9);
      const P m{(pts[k].x + pts[k + 1].x) / 2, (pts[k].y + pts[k + 1].y) / 2};
      EXPECT_LE(distance_to_segment(s, e, m), tol * (1 + 1e-9) + 1e-12);
    }
  }
  // A closed circle does not repeat its first point; a straight loop keeps its corners.
  EXPECT_EQ(pline_points_within(square(0, 0, 1, true), 0.01).size(), 4u);
  const auto pts = pline_points_within(circle(0, 0, 5), 0.01);
  // At radius 5 and tolerance 0.01 a chord may span about 0.126 radians, so roughly 50 points are
  // needed; 20 is a loose floor that leaves the step rule open.
  EXPECT_GT(pts.size(), 20u);
  EXPECT_NE(pts.back(), pts.front());
  // Repeated vertices are merged first.
  EXPECT_EQ(pline_points_within(Pline{{{0, 0, 0}, {0, 1e-6, 0}, {5, 0, 0}}, false}, 0.1).size(), 2u);
}

}  // namespace
}  // namespace torvane::kernel
