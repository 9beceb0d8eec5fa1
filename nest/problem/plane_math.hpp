// Small plane arithmetic the nester's modules share: cross products and the
// larger of two values with a NaN operand ignored.
#pragma once

#include <cmath>

#include "kernel/pline.hpp"

namespace torvane::nest {

// a × b.
inline double cross(kernel::P a, kernel::P b) { return a.x * b.y - a.y * b.x; }

// (a - o) × (b - o): positive when b lies left of o -> a.
inline double cross(kernel::P o, kernel::P a, kernel::P b) { return cross(a - o, b - o); }

// The larger of a and b; a NaN operand is ignored (NaN only when both are).
inline double max_ignoring_nan(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return a > b ? a : b;
}

}  // namespace torvane::nest
