// Lookup of a piecewise-linear profile: inner breakpoints take the higher
// side of a step, gaps have no value, and the tolerance of 1e-9 either side.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "nest/patterns/breakpoints.hpp"

namespace {

using torvane::nest::BreakpointProfile;
using torvane::nest::locate_in_breakpoints;
using torvane::nest::ProfileSegment;

TEST(Breakpoints, Table) {
  // [0,1]: 0 -> 2; [1,2]: 5 -> 5 (a step up at 1); [2,3]: gap; [3,4]: 1 -> 3.
  const BreakpointProfile p{{0, 1, 2, 3, 4},
                            {ProfileSegment{0, 2}, ProfileSegment{5, 5}, std::nullopt, ProfileSegment{1, 3}}};
  struct Case {
    double x;
    std::optional<double> want;
    const char* what;
  };
  const Case cases[] = {
      {0.5, 1.0, "inside the first interval"},
      {1.0, 5.0, "inner breakpoint: the larger meeting value"},
      {1.0 - 5e-10, 5.0, "within 1e-9 below an inner breakpoint"},
      {1.0 + 5e-10, 5.0, "within 1e-9 above it"},
      {2.0, 5.0, "breakpoint before a gap: the left segment's end"},
      {2.5, std::nullopt, "inside a gap"},
      {3.0, 1.0, "breakpoint after a gap: the right segment's start"},
      {3.5, 2.0, "inside the last interval"},
      {4.0 + 1e-10, 3.0, "1e-10 past the last breakpoint"},
      {4.0 + 1e-8, std::nullopt, "1e-8 past the last breakpoint"},
      {-1e-10, 0.0, "1e-10 before the first"},
      {-1e-8, std::nullopt, "1e-8 before the first"},
      {std::nan(""), std::nullopt, "not a number"},
  };
  for (const Case& c : cases) EXPECT_EQ(locate_in_breakpoints(p, c.x), c.want) << c.what;

  // A step down: the higher left end wins at the breakpoint; a NaN right
  // start gives the left end.
  const BreakpointProfile down{{0, 1, 2}, {ProfileSegment{4, 4}, ProfileSegment{1, 1}}};
  EXPECT_EQ(locate_in_breakpoints(down, 1.0), 4.0);
  const BreakpointProfile nan_right{{0, 1, 2}, {ProfileSegment{4, 2}, ProfileSegment{std::nan(""), 1}}};
  EXPECT_EQ(locate_in_breakpoints(nan_right, 1.0), 2.0);

  const BreakpointProfile single{{3.0}, {}};
  EXPECT_EQ(locate_in_breakpoints(single, 3.0), std::nullopt);
  EXPECT_EQ(locate_in_breakpoints(BreakpointProfile{}, 0.0), std::nullopt);
}

}  // namespace
