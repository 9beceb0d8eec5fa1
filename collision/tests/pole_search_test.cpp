#include "collision/pole_search.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace torvane::collision {
namespace {

SimplePolygon square10() { return new_simple_polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}).value(); }

TEST(FindPole, SquareCentreThenFirstCorner) {
  auto sq = square10();
  EXPECT_EQ(sq.poi, (Circle{{5, 5}, 5}));
  EXPECT_EQ(find_pole(sq, {}).value(), sq.poi);

  // Four equal corners: the first in breadth-first order (upper right)
  // wins, so a cell equal to the best never replaces it.
  const Circle given[] = {sq.poi};
  auto next = find_pole(sq, given).value();
  EXPECT_GT(next.center.x, 5.0f);
  EXPECT_GT(next.center.y, 5.0f);
  EXPECT_GT(next.radius, 0.8f);
  // Clear of the given circle and inside the square; touching allowed.
  Point v = next.center - sq.poi.center;
  EXPECT_GE(std::sqrt(dot(v, v)) + 1e-5f, next.radius + sq.poi.radius);
  EXPECT_LE(next.center.x + next.radius, 10.0f + 1e-5f);
  EXPECT_LE(next.center.y + next.radius, 10.0f + 1e-5f);

  // Given the first corner too, the next is the upper left one.
  const Circle two[] = {sq.poi, next};
  auto third = find_pole(sq, two).value();
  EXPECT_LT(third.center.x, 5.0f);
  EXPECT_GT(third.center.y, 5.0f);
  EXPECT_FLOAT_EQ(third.radius, next.radius);
}

TEST(FindPole, PoleCellSignAndRadius) {
  auto sq = square10();
  auto inside = inner::pole_cell(sq, {}, Rect{2, 2, 4, 4}, 3);
  EXPECT_EQ(inside.level, 3u);
  EXPECT_FLOAT_EQ(inside.radius, std::sqrt(8.0f) / 2);
  EXPECT_FLOAT_EQ(inside.distance, 3.0f);
  auto outside = inner::pole_cell(sq, {}, Rect{11, 2, 13, 4}, 3);
  EXPECT_FLOAT_EQ(outside.distance, -2.0f);
  // Inside the polygon but within an existing pole: negative.
  const Circle pole[] = {{{3, 3}, 2}};
  auto covered = inner::pole_cell(sq, pole, Rect{2, 2, 4, 4}, 3);
  EXPECT_FLOAT_EQ(covered.distance, -2.0f);
}

TEST(FindPole, NoPositiveCellIsAnInputError) {
  auto sq = new_simple_polygon({{0, 0}, {1, 0}, {0, 1}}).value();
  // A pole covering the whole triangle leaves no free cell.
  const Circle cover[] = {{{0.25f, 0.25f}, 5}};
  auto r = find_pole(sq, cover);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (CollisionError{CollisionErrorKind::Input,
                                       "no pole found with 10 levels of recursion. Please check the input shape: "
                                       "[Point(0.0, 0.0), Point(1.0, 0.0), Point(0.0, 1.0)]"}));
}

}  // namespace
}  // namespace torvane::collision
