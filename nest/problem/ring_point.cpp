/*
 * Classifies a point by a signed count of the ring's edges at its height, returning early when it
 * lies on one.
 */
#include "nest/problem/ring_point.hpp"

#include "kernel/predicates.hpp"

namespace torvane::nest {

namespace {

bool between(double v, double a, double b) { return a <= b ? (a <= v && v <= b) : (b <= v && v <= a); }

}  // namespace

int point_position_in_ring(double x, double y, std::span<const kernel::P> ring) {
  if (ring.empty()) return ring_outside;
  const kernel::P q{x, y};
  if (ring.size() == 1) return ring[0] == q ? ring_boundary : ring_outside;
  int w = 0;
  for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
    const kernel::P p0 = ring[i];
    const kernel::P p1 = ring[i + 1];
    if (p0.y <= y && y <= p1.y) {
      // Upward or flat edge spanning y.
      const int side = kernel::orient2d_sign(p0, p1, q);
      // Leaving out the top end counts a shared vertex once: for edges rising from y 0 to 4 and 4
      // to 8, a point at y 4 counts only the second.
      if (side > 0 && p1.y != y) ++w;
      if (side == 0 && between(x, p0.x, p1.x)) return ring_boundary;
    } else if (p1.y <= y && y < p0.y) {
      // Downward edge spanning y.
      const int side = kernel::orient2d_sign(p0, p1, q);
      if (side < 0) --w;
      // A zero side test holds along the edge's whole line.
      if (side == 0 && between(x, p0.x, p1.x)) return ring_boundary;
    }
  }
  return w != 0 ? ring_inside : ring_outside;
}

}  // namespace torvane::nest
