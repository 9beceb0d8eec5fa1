#include "app/forms/flat_points.hpp"

#include <algorithm>
#include <cmath>

#include "geometry/feature_check.hpp"
#include "kernel/arc_math.hpp"

namespace torvane::app::forms {

namespace {

// Vertices closer than this in both x and y are one vertex.
constexpr double repeated_vertex_eps = 1e-5;

double round_to_ten_thousandths(double v) { return std::round(v * 10'000.0) / 10'000.0; }

}  // namespace

int arc_step_count(double radius, double sweep, double tol) {
  if (!std::isfinite(radius) || !std::isfinite(sweep) || radius < tol + 1e-8 || sweep == 0.0) return 1;
  // Half the angle of one step, acos(1 - tol / r), its argument clamped to
  // [-1, 1]. Where tol / r is so small that 1 - tol / r loses its digits (radii
  // above 2 km) the series sqrt(2 tol / r) gives it instead. The count is
  // worked out in double and bounded before it becomes an integer.
  const double x = tol / radius;
  const double half_step = x < 1e-8 ? std::sqrt(2.0 * x) : std::acos(std::clamp(1.0 - x, -1.0, 1.0));
  if (!(half_step > 0.0)) return max_arc_steps;
  const double n = std::ceil(std::abs(sweep) / (2.0 * half_step));
  if (!(n >= 1.0)) return 1;
  return n >= max_arc_steps ? max_arc_steps : static_cast<int>(n);
}

std::vector<kernel::P> flatten_pline_points(const kernel::Pline& pline, double tol) {
  const kernel::Pline pl = kernel::pline_remove_repeated(kernel::split_wide_arcs(pline), repeated_vertex_eps);
  std::vector<kernel::P> points;
  const std::size_t segments = kernel::pline_segment_count(pl);
  for (std::size_t i = 0; i < segments; ++i) {
    const kernel::PlineVertex& v = pl.vertices[i];
    const kernel::P a = kernel::vertex_point(v);
    points.push_back(a);
    if (kernel::bulge_is_straight(v.bulge)) continue;
    const kernel::P b = kernel::vertex_point(pl.vertices[kernel::pline_segment_end(pl, i)]);
    if (a == b) continue;
    const kernel::arc_math::Arc arc = kernel::arc_math::make_arc(a, b, v.bulge);
    const int n = arc_step_count(arc.radius, arc.sweep, tol);
    const double start = std::atan2(a.y - arc.center.y, a.x - arc.center.x);
    for (int k = 1; k < n; ++k) {
      const double angle = start + arc.sweep * k / n;
      points.push_back({arc.center.x + arc.radius * std::cos(angle), arc.center.y + arc.radius * std::sin(angle)});
    }
  }
  if (!pl.closed && !pl.vertices.empty()) points.push_back(kernel::vertex_point(pl.vertices.back()));
  return points;
}

std::vector<double> points_around(kernel::P centre, const std::vector<kernel::P>& points) {
  std::vector<double> flat;
  flat.reserve(points.size() * 2);
  for (const kernel::P& p : points) {
    flat.push_back(round_to_ten_thousandths(p.x - centre.x));
    flat.push_back(round_to_ten_thousandths(p.y - centre.y));
  }
  return flat;
}

std::vector<double> flat_points_around(kernel::P centre, const kernel::Pline& pl, bool repeat_first) {
  std::vector<kernel::P> points = flatten_pline_points(pl);
  if (repeat_first && !points.empty()) points.push_back(points.front());
  return points_around(centre, points);
}

std::optional<double> circle_diameter(const kernel::Pline& pl) {
  auto circle = geometry::pline_as_circle(pl);
  if (!circle) return std::nullopt;
  return 2.0 * circle->radius;
}

}  // namespace torvane::app::forms
