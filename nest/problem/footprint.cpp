/*
 * Grows part outlines and searches for the turn that gives points their smallest bounding box. The
 * search rests on a minimum-area box having a side along a convex hull edge, so it tries just the
 * turns that lay an edge along x. min_area_box_angle seeds the best with edge 0, and
 * min_area_orientation_step carries that best through the remaining edges.
 */
#include "nest/problem/footprint.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/order.hpp"
#include "geometry/place.hpp"
#include "kernel/offset.hpp"
#include "nest/patterns/loops.hpp"
#include "nest/problem/numbers.hpp"

namespace torvane::nest {

namespace {

constexpr double degrees_per_radian = 57.29577951308232;

// The turn that lays the edge a -> b along x.
double edge_turn_deg(kernel::P a, kernel::P b) { return reduce_degrees(-std::atan2(b.y - a.y, b.x - a.x) * degrees_per_radian); }

// Area of the axis-aligned box of the points turned by angle_deg.
double turned_box_area(std::span<const kernel::P> points, double angle_deg) {
  const geometry::CosSin cs = geometry::rotation_cos_sin(angle_deg);
  // The inverted infinities let the first point set all four bounds; with no points the area comes
  // out as plus infinity.
  double min_x = std::numeric_limits<double>::infinity();
  double max_x = -min_x;
  double min_y = min_x;
  double max_y = -min_x;
  for (const kernel::P& p : points) {
    const double x = p.x * cs.cos - p.y * cs.sin;
    const double y = p.y * cs.cos + p.x * cs.sin;
    min_x = std::min(min_x, x);
    max_x = std::max(max_x, x);
    min_y = std::min(min_y, y);
    max_y = std::max(max_y, y);
  }
  return (max_x - min_x) * (max_y - min_y);
}

}  // namespace

geometry::Part part_footprint(const geometry::Part& part, double distance) {
  geometry::Part out = part;
  // Written as a negation so that a NaN distance also returns the unchanged copy.
  if (!(distance > 0.0)) return out;
  // The largest closed non-sliver loop is also the one reached by starting at
  // the first such loop and going on to the larger ones.
  std::optional<kernel::Pline> loop =
      pick_largest_closed_loop(kernel::parallel_offset(part.outer.pline, -distance, 1e-5, 1e-4));
  if (!loop) return out;
  if (kernel::pline_signed_area(*loop) < 0.0) kernel::pline_invert(*loop);
  out.outer.pline = std::move(*loop);
  return out;
}

std::pair<double, double> min_area_orientation_step(std::span<const kernel::P> hull, std::size_t first,
                                                    std::size_t end, double best_angle, double best_area) {
  const std::size_t n = hull.size();
  for (std::size_t i = first; i < end; ++i) {
    const double a = edge_turn_deg(hull[i], hull[(i + 1) % n]);
    const double area = turned_box_area(hull, a);
    // The strict comparison keeps the earlier edge on equal areas, so consecutive ranges that hand
    // their best on give the same answer as one pass.
    if (!base::total_less(area, best_area)) continue;
    best_angle = a;
    best_area = area;
  }
  return {best_angle, best_area};
}

std::optional<double> min_area_box_angle(std::span<const kernel::P> points) {
  const std::vector<kernel::P> hull = kernel::convex_hull_points(points);
  if (hull.empty()) return std::nullopt;
  // A one-point hull pairs the point with itself, which gives a turn of 0.
  const double start = edge_turn_deg(hull[0], hull[hull.size() > 1 ? 1 : 0]);
  return min_area_orientation_step(hull, 1, hull.size(), start, turned_box_area(hull, start)).first;
}

std::vector<double> hull_edge_angles(std::span<const kernel::P> hull, bool strip_turned) {
  std::vector<double> out;
  out.reserve(hull.size());
  for (std::size_t i = 0; i < hull.size(); ++i) {
    const kernel::P a = hull[i];
    const kernel::P b = hull[(i + 1) % hull.size()];
    // An edge from (0, 0) to (1, 1) lies at 45 degrees, so its turn is -45, reduced to 315, or 45
    // with strip_turned.
    const double turn = -std::atan2(b.y - a.y, b.x - a.x) * degrees_per_radian;
    out.push_back(reduce_degrees(strip_turned ? turn + 90.0 : turn));
  }
  return out;
}

}  // namespace torvane::nest
