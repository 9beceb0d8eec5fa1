// Angle reduction into [0, 360) and the duration arithmetic of time budgets.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "nest/problem/numbers.hpp"

namespace {

using namespace std::chrono_literals;
using namespace torvane::nest;

TEST(NestNumbers, ReduceDegrees) {
  struct Case {
    double in, want;
  };
  // Adding 360 to -1e-18 rounds to exactly 360.0, which the half-open range excludes, so 0 is
  // expected.
  const Case cases[] = {{-1e-18, 0.0}, {360.0, 0.0}, {720.5, 0.5}, {-90.0, 270.0}, {-0.0, 0.0}, {359.5, 359.5},
                        {-720.0, 0.0}, {1e300, std::fmod(1e300, 360.0)}};
  for (const Case& c : cases) {
    const double r = reduce_degrees(c.in);
    EXPECT_EQ(r, c.want) << c.in;
    // EXPECT_EQ takes -0.0 and 0.0 as equal, so only the sign bit reveals a negative zero.
    EXPECT_FALSE(std::signbit(r)) << c.in;
    EXPECT_LT(r, 360.0) << c.in;
  }
  EXPECT_TRUE(std::isnan(reduce_degrees(INFINITY)));
}

TEST(NestNumbers, Durations) {
  EXPECT_EQ(scale_duration(5s, 0.04), 200ms);
  EXPECT_EQ(scale_duration(3s, 0.5), 1500ms);
  EXPECT_EQ(scale_duration(1ns, 0.5), 1ns) << "rounded to nearest, half away";
  EXPECT_EQ(scale_duration(2s, -1.0), 0ns);
  EXPECT_EQ(scale_duration(2s, NAN), 0ns);
  EXPECT_EQ(half_duration(3s), 1500ms);
  // Halving 3000000001 ns drops the half nanosecond, whereas scale_duration rounds it up.
  EXPECT_EQ(half_duration(3s + 1ns), 1500ms);
  EXPECT_EQ(divide_duration(10s, 3), 3333333333ns);
  // The first duration minus the second, held at zero instead of going negative.
  EXPECT_EQ(duration_left(2s, 3s), 0ns);
  EXPECT_EQ(duration_left(3s, 2s), 1s);
}

}  // namespace
