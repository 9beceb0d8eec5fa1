/*
 * Checks the lower bound on the strip width, which is the larger of an area bound and the width of
 * an item at the angles that fit the height, each reduced slightly for rounding.
 */
#include "optimizer/strip_bound.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "optimizer/tests/optimizer_fixtures.hpp"

namespace torvane::optimizer {
namespace {

using namespace testing;

TEST(StripBound, Table) {
  const float inf = std::numeric_limits<float>::infinity();
  const float diag = std::sqrt(100.0f * 100.0f + 50.0f * 50.0f);
  struct Case {
    const char* name;
    collision::ItemInput item;
    float height;
    float expected;
  };
  // The 100 x 50 item fits a height of 60 only unturned, so its width of 100 beats the area bound
  // of 83.3. Ten small squares need 1000 / 20 = 50, more than their width of 10.
  const Case cases[] = {
      {"turns, one way fits", with_angles(rectangle_item(1, 1, 100, 50), {0, 90}), 60, 100.0f - 1e-6f * diag},
      {"any angle: area only", any_angle(rectangle_item(1, 1, 100, 50)), 60, 5000.0f / 60.0f * 0.999999f},
      {"taller at every angle", with_angles(rectangle_item(1, 1, 100, 70), {0, 90}), 60, inf},
      {"ten small squares", fixed(rectangle_item(1, 10, 10, 10)), 20, 50.0f * 0.999999f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const collision::SPProblem p = make_problem({c.item}, c.height);
    const float b = strip_width_lower_bound(p).value();
    if (std::isinf(c.expected)) {
      // Compared exactly, because the difference of two infinities is NaN and would fail the
      // tolerance test.
      EXPECT_EQ(b, inf);
    } else {
      // The tolerance is smaller than the rounding allowance of each finite row, so the allowance
      // itself is checked.
      EXPECT_NEAR(b, c.expected, 2e-5f);
    }
  }
}

TEST(StripBound, FollowsTheStripWidthOverTheContainerBox) {
  collision::SPProblem p = make_problem({fixed(rectangle_item(1, 10, 10, 10))}, 20, 300);
  EXPECT_NEAR(strip_width_lower_bound(p).value(), 50.0f * 0.999999f, 2e-5f);
}

}  // namespace
}  // namespace torvane::optimizer
