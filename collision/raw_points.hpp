// Outlines as plain point lists, cleaned into a simple polygon: a repeated
// closing point dropped, vertices that single precision cannot tell from
// their successor removed, repeats further on refused.
#pragma once

#include <vector>

#include "collision/simple_polygon.hpp"

namespace torvane::collision {

Result<SimplePolygon> simple_polygon_from_points(const std::vector<Point>& points);

namespace inner {
// `measured` as new_simple_polygon takes it.
Result<SimplePolygon> simple_polygon_from_points(const std::vector<Point>& points, bool measured = true);
}

}  // namespace torvane::collision
