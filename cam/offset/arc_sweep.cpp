/*
 * Measures an arc's signed turn with atan2 over the cross and dot products of its two radii.
 */
#include "cam/offset/arc_sweep.hpp"

#include <cmath>
#include <numbers>

namespace torvane::cam {

double arc_sweep_angle(kernel::P start, kernel::P end, kernel::P center, bool ccw) {
  const double ux = start.x - center.x;
  const double uy = start.y - center.y;
  const double vx = end.x - center.x;
  const double vy = end.y - center.y;
  double a = std::atan2(ux * vy - vx * uy, uy * vy + ux * vx);
  constexpr double full = 2.0 * std::numbers::pi;
  // A clockwise arc measured as π/2 becomes −3π/2, and a zero angle becomes a full circle.
  if (ccw && a <= 0.0) a += full;
  else if (!ccw && a >= 0.0) a -= full;
  return a;
}

}  // namespace torvane::cam
