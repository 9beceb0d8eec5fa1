#include "collision/simple_polygon.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>

#include <gtest/gtest.h>

#include "base/random.hpp"
#include "collision/convex_hull.hpp"
#include "collision/d_transformation.hpp"

namespace torvane::collision {
namespace {

using Points = std::vector<Point>;

SimplePolygon make(Points pts) { return new_simple_polygon(std::move(pts)).value(); }

const Points kUnitSquare{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
const Points kArrowhead{{0, 0}, {2, 1}, {0, 2}, {1, 1}};

Transformation mirror_y() { return compose_d_transformation({true, 0.0f, {0.0f, 0.0f}}).value(); }

TEST(NewSimplePolygon, RefusedInputs) {
  struct Case {
    Points points;
    const char* message;
  };
  const Case cases[] = {
      {{{0, 0}, {1, 0}}, "Simple polygon must have at least 3 points"},
      {{}, "Simple polygon must have at least 3 points"},
      {{{0, 0}, {1, 1}, {2, 2}}, "Simple polygon has no area"},
      {{{0, 0}, {1, 0}, {std::nanf(""), 1}}, "Simple polygon has a vertex that is not a finite number"},
      {{{0, 0}, {1, 0}, {1, -HUGE_VALF}}, "Simple polygon has a vertex that is not a finite number"},
      // The duplicate check comes before the crossing test.
      {{{0, 0}, {2, 2}, {2, 0}, {0, 0}, {0, 2}}, "Simple polygon should not contain duplicate points"},
      // -0 is 0; a NaN point equals none, not even itself.
      {{{0, 0}, {2, 2}, {2, 0}, {-0.0f, 0}, {0, 2}}, "Simple polygon should not contain duplicate points"},
      {{{0, 0}, {1, 0}, {std::nanf(""), 1}, {std::nanf(""), 1}},
       "Simple polygon has a vertex that is not a finite number"},
      {{{0, 0}, {1, 1}, {1, 0}, {0, 1}}, "Simple polygon contains intersecting edges 0 and 2"},
      // Indices are those of the given order, first pair in lexicographic order.
      {{{0, 0}, {4, 0}, {4, 4}, {1, 4}, {3, -1}, {0, 3}}, "Simple polygon contains intersecting edges 0 and 3"},
  };
  for (const auto& c : cases) {
    auto r = new_simple_polygon(c.points);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error(), (CollisionError{CollisionErrorKind::Input, c.message}));
  }
}

// Equal points are found wherever they sit, -0 matching 0 and a NaN
// coordinate matching nothing; on a grid of thousands of points whose bits
// differ little, one repeated point among them is found.
TEST(HasEqualPoints, FindsExactlyTheRepeatedPoints) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    Points points;
    bool equal;
  };
  const Case cases[] = {
      {{}, false},
      {{{1, 2}}, false},
      {{{1, 2}, {2, 1}, {1, 2.0000002f}}, false},
      {{{1, 2}, {3, 4}, {5, 6}, {1, 2}}, true},
      {{{0.0f, 1}, {-0.0f, 1}}, true},
      {{{1, -0.0f}, {2, 2}, {1, 0.0f}}, true},
      {{{nan, 1}, {nan, 1}, {1, nan}, {1, nan}}, false},
      {{{nan, 1}, {3, 3}, {nan, 1}, {3, 3}}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(inner::has_equal_points(c.points), c.equal) << c.points.size() << " points";
  Points grid;
  for (int i = 0; i < 100; ++i)
    for (int j = 0; j < 60; ++j) grid.push_back({1000.0f + float(i) * 0x1p-13f, float(j)});
  EXPECT_FALSE(inner::has_equal_points(grid));
  for (std::size_t at : {std::size_t{0}, std::size_t{2999}, grid.size() - 1}) {
    Points repeated = grid;
    repeated.insert(repeated.begin() + 1234, grid[at]);
    EXPECT_TRUE(inner::has_equal_points(repeated)) << at;
  }
}

// The edge index answers as the full scans do, on star outlines and on points
// inside, outside, far off, at vertices and on edges.
TEST(EdgeIndex, AgreesWithTheFullScans) {
  base::Xoshiro256pp rng(21);
  for (std::size_t n : {3u, 8u, 50u, 700u}) {
    Points pts;
    for (std::size_t k = 0; k < n; ++k) {
      double a = 2 * std::numbers::pi * (double(k) + 0.7 * rng.unit_f64()) / double(n);
      double r = 10 + 90 * rng.unit_f64();
      pts.push_back({float(r * std::cos(a)), float(r * std::sin(a))});
    }
    const SimplePolygon poly = make(pts);
    const inner::EdgeIndex edges(poly.points);
    Points probes;
    for (int k = 0; k < 300; ++k) probes.push_back({float(300 * rng.unit_f64() - 150), float(300 * rng.unit_f64() - 150)});
    for (int k = 0; k < 20; ++k) probes.push_back({float(1e5 * rng.unit_f64()), float(-1e6 * rng.unit_f64())});
    for (std::size_t k = 0; k < poly.points.size(); ++k) {
      const Point a = poly.points[k], b = poly.points[(k + 1) % poly.points.size()];
      probes.push_back(a);
      probes.push_back(0.5f * (a + b));
      probes.push_back({a.x, 0.5f * (a.y + b.y)});
    }
    for (const Point& p : probes) {
      SCOPED_TRACE(::testing::Message() << n << " vertices, probe " << p.x << ", " << p.y);
      EXPECT_EQ(edges.contains(poly.points, poly.bbox, p), polygon_contains_point(poly, p));
      EXPECT_EQ(edges.min_edge_distance(poly.points, poly.bbox, p), inner::min_border_distance(poly, p, {}));
    }
  }
}

// The first crossing pair reported is the least (i, j) in lexicographic order:
// on random tangles, and on star outlines with one or two vertices thrown
// far, so that the first crossing comes anywhere along the outline.
TEST(NewSimplePolygon, FirstCrossingPairOfATangle) {
  base::Xoshiro256pp rng(8);
  for (int round = 0; round < 80; ++round) {
    Points pts;
    if (round < 20) {
      for (int k = 0; k < 40; ++k) pts.push_back({float(rng.below(1000)), float(rng.below(1000))});
    } else {
      const std::size_t n = 10 + rng.below(200);
      for (std::size_t k = 0; k < n; ++k) {
        const double a = 2 * std::numbers::pi * double(k) / double(n), r = 50 + 50 * rng.unit_f64();
        pts.push_back({float(r * std::cos(a)), float(r * std::sin(a))});
      }
      for (int moved = 0; moved < 1 + round % 2; ++moved)
        pts[rng.below(n)] = {float(rng.below(300)) - 150.0f, float(rng.below(300)) - 150.0f};
    }
    std::string want;
    const std::size_t n = pts.size();
    for (std::size_t i = 0; i < n && want.empty(); ++i)
      for (std::size_t j = i + 2; j < n && want.empty(); ++j)
        if (!(i == 0 && j == n - 1) &&
            edges_intersect(Edge{pts[i], pts[(i + 1) % n]}, Edge{pts[j], pts[(j + 1) % n]}))
          want = "Simple polygon contains intersecting edges " + std::to_string(i) + " and " + std::to_string(j);
    if (want.empty()) continue;
    auto r = new_simple_polygon(pts);
    ASSERT_FALSE(r);
    if (r.error().message != "Simple polygon should not contain duplicate points") {
      EXPECT_EQ(r.error().message, want);
    }
  }
}

TEST(NewSimplePolygon, ClockwiseIsReversed) {
  auto p = make({{0, 0}, {0, 1}, {1, 1}, {1, 0}});
  EXPECT_EQ(p.points, (Points{{1, 0}, {1, 1}, {0, 1}, {0, 0}}));
  EXPECT_EQ(p.area, 1.0f);
  EXPECT_EQ(p.bbox, (Rect{0, 0, 1, 1}));
  EXPECT_FLOAT_EQ(p.diameter, std::sqrt(2.0f));
  EXPECT_FALSE(p.surrogate);
}

TEST(NewSimplePolygon, ComputedFields) {
  auto p = make({{0, 0}, {4, 0}, {4, 3}});
  EXPECT_EQ(p.area, 6.0f);
  EXPECT_EQ(p.diameter, 5.0f);
  EXPECT_EQ(p.bbox, (Rect{0, 0, 4, 3}));
  // The triangle 3-4-5 has the inscribed radius 1 at (3, 1).
  EXPECT_NEAR(p.poi.radius, 1.0f, 4.0f / 1024);
  EXPECT_NEAR(p.poi.center.x, 3.0f, 0.02f);
  EXPECT_NEAR(p.poi.center.y, 1.0f, 0.02f);
  auto r = polygon_from_rect({1, 2, 3, 5}).value();
  EXPECT_EQ(r.points, (Points{{1, 2}, {3, 2}, {3, 5}, {1, 5}}));
  EXPECT_EQ(r.area, 6.0f);
}

// The diameter, four pairs at a time or over the pairs that can reach it,
// is the largest single-precision distance over every pair of hull points,
// bit for bit: hulls of every size around the width of four, large hulls of
// points near a circle or an ellipse (many pairs close to the largest, up to
// hulls of thousands of points), and far from the origin.
TEST(NewSimplePolygon, DiameterIsTheLargestOverEveryHullPair) {
  base::Xoshiro256pp rng(9);
  for (int round = 0; round < 406; ++round) {
    const std::size_t n = round >= 400 ? 3000 : 2 + rng.below(round < 200 ? 12 : 400);
    const float at = round % 3 == 0 ? 1e5f : 0.0f;
    const bool rim = round >= 300;
    const double stretch = round % 2 == 0 ? 1.0 : 0.2;
    Points pts;
    for (std::size_t k = 0; k < n; ++k) {
      const double a = 2 * std::numbers::pi * rng.unit_f64();
      const double r = rim ? 50 + 1e-4 * rng.unit_f64() : 10 + 90 * rng.unit_f64();
      pts.push_back({at + float(r * std::cos(a)), at + float((rim ? stretch : 1.0) * r * std::sin(a))});
    }
    const Points hull = convex_hull(pts);
    if (hull.size() < 2) continue;
    float best = 0;
    for (std::size_t i = 0; i < hull.size(); ++i)
      for (std::size_t j = i + 1; j < hull.size(); ++j) {
        const Point v = hull[i] - hull[j];
        best = std::max(best, dot(v, v));
      }
    ASSERT_EQ(std::bit_cast<std::uint32_t>(inner::points_diameter(pts)), std::bit_cast<std::uint32_t>(std::sqrt(best)))
        << n << " points, hull of " << hull.size();
  }
}

TEST(SimplePolygon, ContainsPoint) {
  auto sq = make(kUnitSquare);
  struct Case {
    Point p;
    bool inside;
  };
  const Case cases[] = {
      {{0.5f, 0.5f}, true},  {{0.5f, 1.0f}, true},   // top edge counts as inside
      {{0.5f, 0.0f}, false},                          // bottom edge does not
      {{1.5f, 0.5f}, false}, {{-0.1f, 0.5f}, false}, {{0.5f, std::nanf("")}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(polygon_contains_point(sq, c.p), c.inside) << c.p.x << "," << c.p.y;
  // Rays through the vertices (2, 1) and (1, 1) of the arrowhead.
  auto arrow = make(kArrowhead);
  EXPECT_FALSE(polygon_contains_point(arrow, {0.5f, 1.0f}));  // in the notch
  EXPECT_TRUE(polygon_contains_point(arrow, {1.5f, 1.0f}));
  EXPECT_FALSE(polygon_contains_point(arrow, {1.5f, 1.5f}));
}

TEST(SimplePolygon, EdgesAndDistances) {
  auto sq = make(kUnitSquare);
  EXPECT_EQ(polygon_edge(sq, 3).value(), (Edge{{0, 1}, {0, 0}}));
  EXPECT_EQ(polygon_edge(sq, 4).error(), (CollisionError{CollisionErrorKind::Invariant, "index out of bounds"}));
  EXPECT_EQ(polygon_surrogate(sq).error(),
            (CollisionError{CollisionErrorKind::Invariant, "surrogate not generated"}));
  EXPECT_THROW(inner::polygon_surrogate(sq), InvariantError);

  Edge cut{{0.5f, -1}, {0.5f, 2}};
  EXPECT_EQ(edge_polygon_crossings(sq, 0, 4, cut).value(), (Points{{0.5f, 0}, {0.5f, 1}}));
  EXPECT_EQ(edge_polygon_crossings(sq, 1, 4, cut).value(), (Points{{0.5f, 1}}));
  EXPECT_EQ(edge_polygon_crossings(sq, 3, 5, cut).error().message, "index out of bounds");

  EXPECT_FLOAT_EQ(min_border_distance(sq, {0.5f, 0.3f}, {}).value(), 0.3f);
  const Circle c[] = {{{0.5f, 0.5f}, 0.1f}};
  EXPECT_FLOAT_EQ(min_border_distance(sq, {0.5f, 0.75f}, c).value(), 0.15f);
}

TEST(TransformPolygon, MirrorKeepsCounterClockwise) {
  auto sq = make(kUnitSquare);
  ASSERT_TRUE(transform_polygon(sq, mirror_y()));
  EXPECT_EQ(sq.points, (Points{{0, -1}, {1, -1}, {1, 0}, {0, 0}}));
  EXPECT_EQ(sq.area, 1.0f);
  EXPECT_EQ(sq.bbox, (Rect{0, -1, 1, 0}));
  EXPECT_EQ(sq.poi.center, (Point{0.5f, -0.5f}));
}

SimplePolygon arrowhead_with_surrogate() {
  auto p = make(kArrowhead);
  SPSurrogate s;
  s.hull_indices = convex_hull_indices(p);
  s.poles = {p.poi, {{1.5f, 1.0f}, 0.1f}};
  s.piers = {{{0.2f, 1.0f}, {0.9f, 1.0f}}};
  s.fail_fast_pole_count = 1;
  p.surrogate = s;
  return p;
}

TEST(TransformPolygon, HullIndicesFollowMirror) {
  auto ref = arrowhead_with_surrogate();
  ASSERT_EQ(ref.surrogate->hull_indices, (std::vector<std::uint64_t>{0, 1, 2}));
  auto dest = ref;
  ASSERT_TRUE(transform_polygon_into(dest, ref, mirror_y()));
  EXPECT_EQ(dest.points, (Points{{1, -1}, {0, -2}, {2, -1}, {0, 0}}));
  EXPECT_EQ(dest.surrogate->hull_indices, (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_TRUE(dest.surrogate->hull_reversed);
  EXPECT_EQ(dest.surrogate->poles[1].center, (Point{1.5f, -1.0f}));
  EXPECT_EQ(dest.surrogate->poles[1].radius, 0.1f);
  EXPECT_EQ(dest.surrogate->piers[0], (Edge{{0.2f, -1.0f}, {0.9f, -1.0f}}));
  EXPECT_EQ(dest.bbox, (Rect{0, -2, 2, 0}));
  // The hull still names the hull's points in the mirrored polygon.
  for (auto k : dest.surrogate->hull_indices) EXPECT_NE(dest.points[k], (Point{1, -1}));

  auto move = compose_d_transformation({false, 0.0f, {3.0f, 0.0f}}).value();
  ASSERT_TRUE(transform_polygon_into(dest, ref, move));
  EXPECT_EQ(dest.surrogate->hull_indices, (std::vector<std::uint64_t>{0, 1, 2}));
  EXPECT_FALSE(dest.surrogate->hull_reversed);
  EXPECT_EQ(dest.points, (Points{{3, 0}, {5, 1}, {3, 2}, {4, 1}}));

  // In place and as a clone the mirror does the same.
  auto clone = transform_polygon_clone(ref, mirror_y()).value();
  EXPECT_EQ(clone.points, (Points{{1, -1}, {0, -2}, {2, -1}, {0, 0}}));
  EXPECT_EQ(clone.surrogate->hull_indices, (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_TRUE(clone.surrogate->hull_reversed);
  EXPECT_EQ(ref.points, kArrowhead);
}

TEST(TransformPolygon, BrokenInvariants) {
  auto ref = arrowhead_with_surrogate();
  auto other = make(kUnitSquare);
  auto wrong_size = make({{0, 0}, {1, 0}, {0, 1}});
  auto r = transform_polygon_into(wrong_size, ref, Transformation{});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CollisionErrorKind::Invariant);
  // dest has a surrogate, the reference none.
  auto dest = ref;
  auto bare = make(kArrowhead);
  EXPECT_EQ(transform_polygon_into(dest, bare, Transformation{}).error(),
            (CollisionError{CollisionErrorKind::Invariant, "surrogate not generated"}));
  // A transformation that collapses the polygon leaves a degenerate box.
  Transformation flat{{{{1, 0, 0}, {0, 0, 0}, {0, 0, 1}}}};
  auto f = transform_polygon(other, flat);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().message, "invalid rectangle, x_min: 0, x_max: 1, y_min: 0, y_max: 0");
}

}  // namespace
}  // namespace torvane::collision
