// Convex hull by the monotone chain: counter-clockwise, collinear points
// dropped, starting at the first point of the stable sort by x.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "collision/simple_polygon.hpp"

namespace torvane::collision {

std::vector<Point> convex_hull(std::span<const Point> points);
// The same for points already in the order of that stable sort (by x alone,
// equal x in the given order, NaN x last).
std::vector<Point> convex_hull_of_sorted(std::span<const Point> sorted);
// The hull of the polygon's points as indices of the first equal point.
std::vector<std::uint64_t> convex_hull_indices(const SimplePolygon& poly);

}  // namespace torvane::collision
