#include "kernel/intersect.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace torvane::kernel {
namespace {

constexpr double pi = std::numbers::pi;

void expect_point(P got, P want, double tol = 1e-9) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
}

TEST(IntersectSegments, LinesCrossTouchOverlapOrMiss) {
  struct Case {
    const char* name;
    PlineVertex s1;
    P e1;
    PlineVertex s2;
    P e2;
    int points;
    int overlaps;
  };
  const Case cases[] = {
      {"crossing", {0, 0, 0}, {10, 10}, {0, 10, 0}, {10, 0}, 1, 0},
      {"T touch", {0, 0, 0}, {10, 0}, {5, 0, 0}, {5, 5}, 1, 0},
      {"end to end", {0, 0, 0}, {10, 0}, {10, 0, 0}, {10, 5}, 1, 0},
      {"end within 1e-5", {0, 0, 0}, {10, 0}, {10 + 5e-6, 3e-6, 0}, {20, 7}, 1, 0},
      {"apart", {0, 0, 0}, {10, 0}, {0, 1, 0}, {10, 1}, 0, 0},
      {"collinear overlap", {0, 0, 0}, {10, 0}, {5, 0, 0}, {15, 0}, 0, 1},
      {"collinear reversed overlap", {0, 0, 0}, {10, 0}, {12, 0, 0}, {3, 0}, 0, 1},
      {"collinear end touch", {0, 0, 0}, {10, 0}, {10, 0, 0}, {15, 0}, 1, 0},
      {"collinear apart", {0, 0, 0}, {10, 0}, {11, 0, 0}, {15, 0}, 0, 0},
      {"nearly parallel far crossing", {0, 0, 0}, {10, 0}, {0, 1, 0}, {10, 0.999}, 0, 0},
  };
  for (const Case& c : cases) {
    const SegmentIntersections r = intersect_segments(c.s1, c.e1, c.s2, c.e2);
    EXPECT_EQ(r.point_count, c.points) << c.name;
    EXPECT_EQ(r.overlap_count, c.overlaps) << c.name;
  }
  const auto cross = intersect_segments({0, 0, 0}, {10, 10}, {0, 10, 0}, {10, 0});
  expect_point(cross.points[0], {5, 5});
  const auto ov = intersect_segments({0, 0, 0}, {10, 0}, {12, 0, 0}, {3, 0});
  EXPECT_EQ(ov.overlaps[0].start, (P{3, 0}));
  EXPECT_EQ(ov.overlaps[0].end, (P{10, 0}));
  // A touch within the tolerance reports the segment's own end point.
  const auto near_end = intersect_segments({0, 0, 0}, {10, 0}, {10 + 5e-6, 3e-6, 0}, {20, 7});
  EXPECT_EQ(near_end.points[0], (P{10, 0}));
}

TEST(IntersectSegments, LineAndArc) {
  // Upper half circle of radius 5 about the origin, run clockwise from (-5,0).
  const PlineVertex arc{-5, 0, -1};
  const P arc_end{5, 0};
  const auto two = intersect_segments({-10, 3, 0}, {10, 3}, arc, arc_end);
  ASSERT_EQ(two.point_count, 2);
  expect_point(two.points[0], {-4, 3});
  expect_point(two.points[1], {4, 3});
  // Tangent at the top.
  const auto tangent = intersect_segments({-10, 5, 0}, {10, 5}, arc, arc_end);
  ASSERT_EQ(tangent.point_count, 1);
  expect_point(tangent.points[0], {0, 5});
  // The lower half of the circle is not part of the arc.
  EXPECT_TRUE(intersect_segments({-10, -3, 0}, {10, -3}, arc, arc_end).empty());
  // A line ending on the arc, arc first.
  const auto end_on = intersect_segments(arc, arc_end, {0, 0, 0}, {3, 4});
  ASSERT_EQ(end_on.point_count, 1);
  EXPECT_EQ(end_on.points[0], (P{3, 4}));
}

TEST(IntersectSegments, ArcsCrossAndOverlap) {
  // Two circles of radius 5 centred 6 apart meet at (3, +-4).
  const auto two = intersect_segments({-5, 0, -1}, {5, 0}, {1, 0, -1}, {11, 0});
  ASSERT_EQ(two.point_count, 1);  // both upper halves: only (3, 4)
  expect_point(two.points[0], {3, 4});
  const auto full = intersect_segments({-5, 0, -1}, {5, 0}, {1, 0, 1}, {11, 0});
  EXPECT_TRUE(full.empty());  // the second runs below: (3, -4) is not on the first
  // Concentric overlapping arcs on the circle of radius 5: quarter turns.
  const double s = 5 / std::sqrt(2.0);
  const double q = std::tan(pi / 8);  // bulge of a quarter turn
  const auto ov = intersect_segments({5, 0, 1}, {-5, 0}, {s, s, q}, {-s, s});
  EXPECT_EQ(ov.point_count, 0);
  ASSERT_EQ(ov.overlap_count, 1);
  expect_point(ov.overlaps[0].start, {s, s});
  expect_point(ov.overlaps[0].end, {-s, s});
  // The same with the first arc run clockwise: the stretch runs its way.
  const auto back = intersect_segments({-5, 0, -1}, {5, 0}, {s, s, q}, {-s, s});
  ASSERT_EQ(back.overlap_count, 1);
  expect_point(back.overlaps[0].start, {-s, s});
  expect_point(back.overlaps[0].end, {s, s});
  // Two half circles of one circle meet at both ends only.
  const auto ends = intersect_segments({-5, 0, 1}, {5, 0}, {5, 0, 1}, {-5, 0});
  EXPECT_EQ(ends.point_count, 2);
  EXPECT_EQ(ends.overlap_count, 0);
}

Pline figure_eight() {
  return pline_from_points(std::vector<P>{{0, 0}, {10, 10}, {10, 0}, {0, 10}}, true);
}

TEST(PlineIntersections, SelfSearch) {
  const auto r = pline_self_intersections(figure_eight());
  ASSERT_EQ(r.points.size(), 1u);
  EXPECT_EQ(r.points[0].segment1, 0u);
  EXPECT_EQ(r.points[0].segment2, 2u);
  expect_point(r.points[0].point, {5, 5});
  EXPECT_TRUE(pline_has_self_intersection(figure_eight()));

  const Pline square = pline_from_points(std::vector<P>{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true);
  EXPECT_TRUE(pline_self_intersections(square).empty());
  EXPECT_FALSE(pline_has_self_intersection(square));
  // A vertex repeated within 1e-5 is no touch.
  const Pline repeated = pline_from_points(
      std::vector<P>{{0, 0}, {10, 0}, {10, 4e-6}, {10, 10}, {0, 10}, {0, 0}}, true);
  EXPECT_TRUE(pline_self_intersections(repeated).empty());
  // A circle of two half arcs does not meet itself; collinear runs neither.
  EXPECT_TRUE(pline_self_intersections(Pline{{{-5, 0, 1}, {5, 0, 1}}, true}).empty());
  EXPECT_TRUE(pline_self_intersections(
                  pline_from_points(std::vector<P>{{0, 0}, {5, 0}, {10, 0}, {10, 10}}, true))
                  .empty());
  // A side that touches another vertex is a touch; a side run back is an overlap.
  const Pline touch = pline_from_points(
      std::vector<P>{{0, 0}, {10, 0}, {10, 10}, {5, 0}, {0, 10}}, true);
  const auto t = pline_self_intersections(touch);
  EXPECT_EQ(t.points.size(), 2u);  // (5,0) on side 0, met by sides 2 and 3
  const Pline back = pline_from_points(std::vector<P>{{0, 0}, {10, 0}, {4, 0}}, false);
  EXPECT_EQ(pline_self_intersections(back).overlaps.size(), 1u);
  // An arc bulging across the other side of a thin loop crosses it.
  const Pline arc_cross{{{0, 0, 0}, {10, 0, 0}, {10, 1, -0.8}, {0, 1, 0}}, true};
  EXPECT_TRUE(pline_has_self_intersection(arc_cross));
}

TEST(PlineIntersections, TwoPolylinesAndManySegments) {
  const Pline a = pline_from_points(std::vector<P>{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true);
  const Pline b = pline_from_points(std::vector<P>{{5, 5}, {15, 5}, {15, 15}, {5, 15}}, true);
  const auto r = pline_intersections(a, b);
  ASSERT_EQ(r.points.size(), 2u);
  EXPECT_EQ(r.points[0].segment1, 1u);
  expect_point(r.points[0].point, {10, 5});
  expect_point(r.points[1].point, {5, 10});
  EXPECT_TRUE(plines_intersect(a, b));
  const Pline far = pline_from_points(std::vector<P>{{50, 50}, {60, 50}, {60, 60}}, true);
  EXPECT_FALSE(plines_intersect(a, far));
  // Shared side: an overlap.
  const Pline beside = pline_from_points(std::vector<P>{{10, 0}, {20, 0}, {20, 10}, {10, 10}}, true);
  EXPECT_EQ(pline_intersections(a, beside).overlaps.size(), 1u);

  // A wavy circle of 20000 segments meets a line through it twice.
  std::vector<P> pts;
  for (int i = 0; i < 20000; ++i) {
    const double t = 2 * pi * i / 20000;
    const double rr = 100 + 0.5 * std::sin(37 * t);
    pts.push_back({rr * std::cos(t), rr * std::sin(t)});
  }
  const Pline wavy = pline_from_points(pts, true);
  EXPECT_FALSE(pline_has_self_intersection(wavy));
  const Pline line = pline_from_points(std::vector<P>{{-200, 0.123}, {200, 0.123}}, false);
  EXPECT_EQ(pline_intersections(wavy, line).points.size(), 2u);
}

}  // namespace
}  // namespace torvane::kernel
