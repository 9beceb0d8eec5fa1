/*
 * Turns a raw point list into a simple polygon in one sweep: near-coincident neighbours are found
 * first, then dropped together, and exact repeats left over give an input error.
 */
#include "collision/raw_points.hpp"

#include "collision/f32_text.hpp"
#include "collision/log.hpp"

namespace torvane::collision {
namespace inner {

Result<SimplePolygon> simple_polygon_from_points(const std::vector<Point>& input, bool measured) {
  std::vector<Point> points = input;
  // The size check keeps front() off an empty list and leaves a lone point in place.
  if (points.size() > 1 && points.front() == points.back()) points.pop_back();

  std::size_t n = points.size();
  std::vector<std::size_t> degenerate;
  for (std::size_t j = 0; j < n; ++j) {
    const Point& a = points[j];
    const Point& b = points[(j + 1) % n];
    // The earlier of two close points is marked, the last vertex being compared with the first;
    // neighbours are those of the unreduced list.
    if (f32_approx_eq(a.x, b.x) && f32_approx_eq(a.y, b.y)) degenerate.push_back(j);
  }
  for (auto it = degenerate.rbegin(); it != degenerate.rend(); ++it) {
    std::size_t j = *it;
    COLLISION_LOG(LogLevel::Debug, kImportLogTarget, "[IMPORT] degenerate vertex eliminated (idx: {}, {}, {})", j,
                  point_debug(points[j]), point_debug(points[(j + 1) % n]));
  }
  if (!degenerate.empty()) {
    // Each found vertex goes, in one pass.
    std::size_t kept = 0, d = 0;
    // Indices in degenerate ascend, so one cursor suffices, and kept never passes j: with n = 5
    // and {1, 2}, points 0, 3, 4 land in slots 0, 1, 2.
    for (std::size_t j = 0; j < n; ++j) {
      if (d < degenerate.size() && degenerate[d] == j) {
        ++d;
        continue;
      }
      points[kept++] = points[j];
    }
    points.resize(kept);
  }

  if (has_equal_points(points))
    return input_error("Simple polygon has non-consecutive duplicate vertices");
  return inner::new_simple_polygon_of_distinct(std::move(points), measured);
}

}  // namespace inner

Result<SimplePolygon> simple_polygon_from_points(const std::vector<Point>& points) {
  return guard_invariants([&] { return inner::simple_polygon_from_points(points); });
}

}  // namespace torvane::collision
