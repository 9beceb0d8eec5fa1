/*
 * Tests the float comparisons, the validating constructors and the geometry of edges, rectangles,
 * circles and convex hulls. Two orders are kept apart: the approximate one treats near values as
 * equal and leaves NaN unordered, while the total one also ranks signed zeros and NaN. Failures
 * come back as values whose message or kind is compared, with Input for refused arguments and
 * Invariant for a condition broken during a computation. Shapes written as plain aggregates skip
 * the constructors' checks, so a test can build degenerate ones.
 */
#include "collision/primitives.hpp"

#include <bit>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "collision/convex_hull.hpp"

namespace torvane::collision {
namespace {

// Takes n steps to the next representable float, so the gap is exact at any magnitude; n = 0
// returns x unchanged.
float ulps_above(float x, int n) {
  for (int i = 0; i < n; ++i) x = std::nextafter(x, std::numeric_limits<float>::infinity());
  return x;
}

TEST(ApproxCompare, UlpAndEpsilonBounds) {
  // Near 1000 one ulp is 2^-14, about 0.00006, far above the 2^-23 epsilon, so here the ulp bound
  // alone decides: 4 steps are equal, 5 are not.
  EXPECT_EQ(f32_approx_cmp(1000.0f, ulps_above(1000.0f, 4)), std::partial_ordering::equivalent);
  EXPECT_EQ(f32_approx_cmp(1000.0f, ulps_above(1000.0f, 5)), std::partial_ordering::less);
  EXPECT_EQ(f32_approx_cmp(ulps_above(1000.0f, 5), 1000.0f), std::partial_ordering::greater);
  // Within 2^-23 counts as equal however many ulp apart (near zero).
  EXPECT_TRUE(f32_approx_eq(0.0f, 1.1920929e-7f));
  // 2.4e-7 is just over twice 2^-23, and so close to zero the two values are a huge number of ulps
  // apart, so neither bound accepts them.
  EXPECT_FALSE(f32_approx_eq(0.0f, 2.4e-7f));
  // Across zero: -0 and +0 are neighbours in the ulp order.
  EXPECT_EQ(f32_ulp_distance(-0.0f, 0.0f), 1);
  // The key difference wraps as a 32-bit integer; only -2^31 saturates.
  EXPECT_EQ(f32_ulp_distance(-std::numeric_limits<float>::max(), std::numeric_limits<float>::max()), 16777217);
  // All bits set is a negative NaN, the lowest pattern in the total order. Its key lies 2^31 below
  // that of +0, and since +2^31 does not fit in a signed 32-bit integer the result stops at 2^31 -
  // 1.
  EXPECT_EQ(f32_ulp_distance(0.0f, std::bit_cast<float>(0xFFFFFFFFu)), 2147483647);
}

TEST(ApproxCompare, NaNIsUnordered) {
  float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(f32_approx_cmp(nan, 1.0f), std::partial_ordering::unordered);
  EXPECT_EQ(f32_approx_cmp(1.0f, nan), std::partial_ordering::unordered);
  // NaN is unordered even against itself, so identical bits must not count as zero ulps apart.
  EXPECT_EQ(f32_approx_cmp(nan, nan), std::partial_ordering::unordered);
  // The smallest NaN pattern lies one ulp above infinity; still not equal.
  EXPECT_FALSE(f32_approx_eq(std::numeric_limits<float>::infinity(),
                             std::bit_cast<float>(0x7F800001u)));
}

TEST(TotalOrder, NegativeZeroBeforePositiveZero) {
  float inf = std::numeric_limits<float>::infinity();
  float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(f32_total_cmp(-0.0f, 0.0f), std::strong_ordering::less);
  EXPECT_EQ(f32_total_cmp(0.0f, -0.0f), std::strong_ordering::greater);
  EXPECT_EQ(f32_total_cmp(-1.0f, -0.5f), std::strong_ordering::less);
  EXPECT_EQ(f32_total_cmp(inf, nan), std::strong_ordering::less);
  // Negating a NaN sets its sign bit, which moves it from above +inf to below -inf.
  EXPECT_EQ(f32_total_cmp(-nan, -inf), std::strong_ordering::less);
  EXPECT_EQ(f32_total_cmp(2.0f, 2.0f), std::strong_ordering::equal);
}

TEST(Constructors, Messages) {
  float nan = std::numeric_limits<float>::quiet_NaN();
  float inf = std::numeric_limits<float>::infinity();
  // Equal bounds are refused too: a rectangle needs a width and a height above zero.
  EXPECT_EQ(new_rect(0, 0, 0, 5).error().message, "invalid rectangle, x_min: 0, x_max: 0, y_min: 0, y_max: 5");
  EXPECT_EQ(new_rect(0.5f, 3, 1, 2).error().message,
            "invalid rectangle, x_min: 0.5, x_max: 1, y_min: 3, y_max: 2");
  EXPECT_EQ(new_rect(0, 0, 1, 1).value(), (Rect{0, 0, 1, 1}));

  EXPECT_EQ(new_circle({0, 0}, nan).error().message, "invalid circle radius: NaN");
  EXPECT_EQ(new_circle({0, 0}, inf).error().message, "invalid circle radius: inf");
  EXPECT_EQ(new_circle({0, 0}, -1.5f).error().message, "invalid circle radius: -1.5");
  // -0 compares equal to 0, so a sign bit alone does not make a radius negative, and a zero radius
  // is allowed.
  EXPECT_TRUE(new_circle({0, 0}, -0.0f).has_value());
  EXPECT_EQ(new_circle({inf, 1}, 1).error().message, "invalid circle center: Point(inf, 1.0)");
  // The radius is tested before the centre.
  EXPECT_EQ(new_circle({nan, 0}, -1).error().message, "invalid circle radius: -1");

  EXPECT_EQ(new_edge({1, 2}, {1, 2}).error().message, "degenerate edge, Point(1.0, 2.0) == Point(1.0, 2.0)");
  EXPECT_EQ(new_edge({1, 2}, {1, 2}).error().kind, CollisionErrorKind::Input);
}

TEST(Edges, Intersection) {
  struct Case {
    Edge a, b;
    bool hit;
  };
  const Case cases[] = {
      {{{0, 0}, {2, 0}}, {{1, 0}, {3, 0}}, false},  // collinear overlap: parallel never intersects
      {{{0, 0}, {2, 0}}, {{0, 1}, {2, 1}}, false},  // parallel apart
      {{{0, 0}, {1, 0}}, {{1, 0}, {1, 1}}, true},   // shared end point
      {{{0, 0}, {2, 2}}, {{0, 2}, {2, 0}}, true},   // crossing
      {{{0, 0}, {1, 1}}, {{2, 0}, {3, 1}}, false},  // boxes apart
      {{{0, 0}, {2, 0}}, {{1, 0}, {1, 1}}, true},   // T: end on the other's interior
      {{{0, 0}, {2, 0}}, {{1, 1}, {1, 0.5f}}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(edges_intersect(c.a, c.b), c.hit) << c.a.start.x << "," << c.b.start.x;
    // Swapping the edges must not change the answer, whichever edge holds the touching end point.
    EXPECT_EQ(edges_intersect(c.b, c.a), c.hit);
  }
  auto p = edge_collision_point({{0, 0}, {2, 2}}, {{0, 2}, {2, 0}});
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, (Point{1, 1}));
  EXPECT_FALSE(edge_collision_point({{0, 0}, {2, 0}}, {{0, 1}, {2, 1}}));
}

TEST(Edges, DistanceAndCentroid) {
  Edge e{{0, 0}, {4, 0}};
  // The nearest point is clamped to the segment: (2, 3) projects onto its interior, while (-3, 4)
  // and (7, 4) fall back to an end point, each a 3-4-5 triangle.
  EXPECT_FLOAT_EQ(edge_distance_to_point(e, {2, 3}), 3.0f);
  EXPECT_FLOAT_EQ(edge_distance_to_point(e, {-3, 4}), 5.0f);  // before the start
  EXPECT_FLOAT_EQ(edge_distance_to_point(e, {7, 4}), 5.0f);   // past the end
  // new_edge would refuse this zero-length edge. The distance is then the one to its single point,
  // sqrt(9 + 16) = 5, and not NaN from a division by zero.
  EXPECT_FLOAT_EQ(edge_distance_to_point({{1, 1}, {1, 1}}, {4, 5}), 5.0f);
  EXPECT_EQ(edge_centroid(e), (Point{2, 0}));
  // The midpoint is formed in double: the f32 sum would overflow.
  float big = 3e38f;
  // 3e38 and 3.3e38 are both finite floats, but their sum of 6.3e38 is above the float maximum of
  // about 3.4e38.
  EXPECT_EQ(rect_centroid({big, big, big * 1.1f, big * 1.1f}).x,
            static_cast<float>((double(big) + double(big * 1.1f)) * 0.5));
}

TEST(Rects, Quadrants) {
  // Quadrants run counter-clockwise from the upper right: 0 upper right, 1 upper left, 2 lower
  // left, 3 lower right. Callers index by this order.
  auto q = rect_quadrants({0, 0, 2, 2}).value();
  EXPECT_EQ(q[0], (Rect{1, 1, 2, 2}));
  EXPECT_EQ(q[1], (Rect{0, 1, 1, 2}));
  EXPECT_EQ(q[2], (Rect{0, 0, 1, 1}));
  EXPECT_EQ(q[3], (Rect{1, 0, 2, 1}));
  // A box too small to split is a broken invariant.
  float x = 1.0f, next = std::nextafter(x, 2.0f);
  // No float lies between x and next, so the midpoint rounds onto one of the sides and some
  // quadrant gets no width.
  auto err = rect_quadrants({x, x, next, next});
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().kind, CollisionErrorKind::Invariant);
  // rfind with position 0 tests for a prefix, which leaves the printed coordinates out of the
  // comparison.
  EXPECT_EQ(err.error().message.rfind("invalid rectangle, x_min: ", 0), 0u);
}

TEST(Circles, DistanceToBorder) {
  Circle c{{0, 0}, 2};
  // The distance is unsigned and the flag tells the side: 2 - 1 = 1 inside, 5 - 2 = 3 outside.
  auto in = circle_distance_to_border(c, {1, 0}).value();
  EXPECT_TRUE(in.inside);
  EXPECT_FLOAT_EQ(in.distance, 1.0f);
  auto out = circle_distance_to_border(c, {0, 5}).value();
  EXPECT_FALSE(out.inside);
  EXPECT_FLOAT_EQ(out.distance, 3.0f);
  auto nan = circle_distance_to_border(c, {std::numeric_limits<float>::quiet_NaN(), 0});
  ASSERT_FALSE(nan);
  EXPECT_EQ(nan.error().kind, CollisionErrorKind::Invariant);
  // The inner variant throws where the outer one returns an error value.
  EXPECT_THROW(inner::circle_distance_to_border(c, {0, std::numeric_limits<float>::quiet_NaN()}), InvariantError);
}

TEST(ConvexHull, MonotoneChain) {
  // Two points share x = 0, and the hull begins with the one listed first, (0, 1). In the square
  // below (0, 0) is listed before (0, 2) and leads.
  const Point l[] = {{0, 1}, {0, 0}, {1, 0}};
  EXPECT_EQ(convex_hull(l), (std::vector<Point>{{0, 1}, {0, 0}, {1, 0}}));
  // Collinear and inner points dropped, counter-clockwise from the first sorted point.
  const Point sq[] = {{2, 2}, {1, 0}, {0, 0}, {1, 1}, {2, 0}, {0, 2}};
  EXPECT_EQ(convex_hull(sq), (std::vector<Point>{{0, 0}, {2, 0}, {2, 2}, {0, 2}}));
  const Point one[] = {{3, 3}};
  // A single point gives an empty hull, whereas two points give both of them, in sorted order.
  EXPECT_TRUE(convex_hull(one).empty());
  const Point two[] = {{3, 3}, {1, 1}};
  EXPECT_EQ(convex_hull(two), (std::vector<Point>{{1, 1}, {3, 3}}));
}

}  // namespace
}  // namespace torvane::collision
