// Where a point lies against a closed point ring: on it, inside or outside,
// by winding number with exact side tests, so that each caller decides for
// itself whether touching counts.
#pragma once

#include <span>

#include "kernel/pline.hpp"

namespace torvane::nest {

inline constexpr int ring_boundary = 0;
inline constexpr int ring_inside = 1;
inline constexpr int ring_outside = 2;

// 0 on the ring, 1 inside, 2 outside. The ring is stored closed (its last
// point repeats the first; n points give the n - 1 edges between consecutive
// points, no closing edge is added). An empty ring is outside everything; a
// one-point ring has only that point on it. Inside holds for either sense.
int point_position_in_ring(double x, double y, std::span<const kernel::P> ring);

}  // namespace torvane::nest
