// A piecewise-linear profile over sorted breakpoints, with gaps where it has
// no value, and its lookup at one x: the lattice search samples such profiles
// and keeps the largest value it finds.
#pragma once

#include <optional>
#include <vector>

namespace torvane::nest {

// One interval's linear piece, from `start` at its left breakpoint to `end`
// at its right one.
struct ProfileSegment {
  double start = 0.0;
  double end = 0.0;
};

struct BreakpointProfile {
  std::vector<double> breakpoints;                   // ascending, x0 < x1 < ...
  std::vector<std::optional<ProfileSegment>> segments;  // one per interval; absent is a gap
};

// The profile's value at x, with tolerance 1e-9: on an inner breakpoint the
// larger of the two meeting values (a step counts at its higher side), in a
// gap or outside [x0 - 1e-9, x(n-1) + 1e-9] none.
std::optional<double> locate_in_breakpoints(const BreakpointProfile& profile, double x);

}  // namespace torvane::nest
