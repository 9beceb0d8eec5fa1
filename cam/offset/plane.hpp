// Small plane helpers that the toolpath planners share: distances between
// points and unit vectors.
#pragma once

#include <cmath>

#include "kernel/pline.hpp"

namespace torvane::cam {

inline double distance(kernel::P a, kernel::P b) { return std::hypot(b.x - a.x, b.y - a.y); }

inline double squared_distance(kernel::P a, kernel::P b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  return dx * dx + dy * dy;
}

// v scaled to length 1, or (0, 0) when it has no length.
inline kernel::P unit_or_zero(kernel::P v) {
  const double len = std::hypot(v.x, v.y);
  if (!(len > 0.0)) return {0.0, 0.0};
  return {v.x / len, v.y / len};
}

}  // namespace torvane::cam
