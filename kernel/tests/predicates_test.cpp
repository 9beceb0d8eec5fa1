#include "kernel/predicates.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace torvane::kernel {
namespace {

TEST(Orient2d, SignsAndExactCollinearity) {
  EXPECT_GT(orient2d({0, 0}, {1, 0}, {0, 1}), 0);
  EXPECT_LT(orient2d({0, 0}, {0, 1}, {1, 0}), 0);
  EXPECT_EQ(orient2d({0, 0}, {1, 1}, {2, 2}), 0);
  EXPECT_EQ(orient2d_sign({1, 1}, {1, 1}, {3, 7}), 0);
  // Exactly collinear.
  EXPECT_EQ(orient2d_sign({0.5, 0.5}, {12, 12}, {24, 24}), 0);
}

// Near-degenerate triples: a point nudged by whole ulps off the line through
// (12, 12) and (24, 24). The exact sign is known from the nudge: moving x up
// by k ulps (y fixed) puts the point right of the line (negative).
TEST(Orient2d, NudgedPointsGetTheExactSign) {
  for (int i = -16; i <= 16; ++i) {
    for (int j = -16; j <= 16; ++j) {
      double x = 0.5;
      double y = 0.5;
      for (int k = 0; k < std::abs(i); ++k) x = std::nextafter(x, i > 0 ? 1.0 : 0.0);
      for (int k = 0; k < std::abs(j); ++k) y = std::nextafter(y, j > 0 ? 1.0 : 0.0);
      // Left of the line y = x (direction (1,1)) when y > x.
      const int want = (y > x) - (y < x);
      EXPECT_EQ(orient2d_sign({12, 12}, {24, 24}, {x, y}), want) << i << " " << j;
      EXPECT_EQ(orient2d_sign({x, y}, {12, 12}, {24, 24}), want) << i << " " << j;
    }
  }
}

}  // namespace
}  // namespace torvane::kernel
