/*
 * Checks the two text forms of a float, plain and debug, and the debug form of points and point
 * lists. Both forms give the shortest digits that identify the float, so 0.1f reads 0.1.
 */
#include "collision/f32_text.hpp"

#include <limits>

#include <gtest/gtest.h>

#include "collision/primitives.hpp"

namespace torvane::collision {
namespace {

TEST(F32Text, PlainAndDebugForms) {
  struct Case {
    float x;
    const char* plain;
    const char* debug;
  };
  // The debug form keeps .0 on whole numbers and changes to an exponent from 1e16 up and below
  // 1e-4: 9.999999e15 is still written out, 1e-5 is not. The plain form has no exponent.
  const Case cases[] = {
      {1.0f, "1", "1.0"},
      {2.5f, "2.5", "2.5"},
      {-0.0f, "-0", "-0.0"},
      {0.0f, "0", "0.0"},
      {0.1f, "0.1", "0.1"},
      {1.5707964f, "1.5707964", "1.5707964"},
      {1e16f, "10000000000000000", "1e16"},
      {-2.5e20f, "-250000000000000000000", "-2.5e20"},
      {9.999999e15f, "9999999000000000", "9999999000000000.0"},
      {1e-5f, "0.00001", "1e-5"},
      {1.5e-7f, "0.00000015", "1.5e-7"},
      {1e-4f, "0.0001", "0.0001"},
      {3.4028235e38f, "340282350000000000000000000000000000000", "3.4028235e38"},
      {std::numeric_limits<float>::quiet_NaN(), "NaN", "NaN"},
      {-std::numeric_limits<float>::infinity(), "-inf", "-inf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(f32_plain(c.x), c.plain);
    EXPECT_EQ(f32_debug(c.x), c.debug);
  }
}

TEST(F32Text, Points) {
  EXPECT_EQ(point_debug({1.0f, 2.5f}), "Point(1.0, 2.5)");
  const Point pts[] = {{0, 0}, {1e-5f, 1}};
  EXPECT_EQ(point_list_debug(pts), "[Point(0.0, 0.0), Point(1e-5, 1.0)]");
  EXPECT_EQ(point_list_debug({}), "[]");
}

}  // namespace
}  // namespace torvane::collision
