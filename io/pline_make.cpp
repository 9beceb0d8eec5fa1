// Polyline makers and the circle test of the readers.
#include "io/pline_make.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace torvane::io {

using kernel::P;
using kernel::Pline;
using kernel::PlineVertex;

// A bulge is the tangent of a quarter of the arc's angle, so 1 is a half turn: tan(180 / 4
// degrees) = 1. The two halves meet because the polyline is closed.
Pline circle_pline(P center, double radius) {
  const std::array<PlineVertex, 2> v = {{{center.x - radius, center.y, 1.0},
                                         {center.x + radius, center.y, 1.0}}};
  return kernel::pline_from_vertices(v, true);
}

Pline arc_pline(P start, P end, double bulge) {
  // In an open polyline no segment starts at the last vertex, so its bulge is 0.
  const std::array<PlineVertex, 2> v = {{{start.x, start.y, bulge}, {end.x, end.y, 0.0}}};
  return kernel::pline_from_vertices(v, false);
}

Pline line_pline(P start, P end) {
  const std::array<PlineVertex, 2> v = {{{start.x, start.y, 0.0}, {end.x, end.y, 0.0}}};
  return kernel::pline_from_vertices(v, false);
}

void orient_closed_pline(Pline& pl, Turning wanted) {
  if (!pl.closed) return;
  const double area = kernel::pline_signed_area(pl);
  // A positive signed area means counter-clockwise. Both comparisons are strict, so a zero area
  // never causes a reversal.
  const bool reverse = wanted == Turning::CounterClockwise ? area < 0.0 : area > 0.0;
  if (reverse) kernel::pline_invert(pl);
}

std::optional<kernel::CenterRadius> detect_circle(const Pline& pl) {
  if (!pl.closed) return std::nullopt;
  const std::optional<kernel::Rect> box = kernel::pline_extents(pl);
  if (!box) return std::nullopt;
  const double width = box->max.x - box->min.x;
  const double height = box->max.y - box->min.y;
  const P center{(box->min.x + box->max.x) / 2.0, (box->min.y + box->max.y) / 2.0};
  const double r = (width + height) / 4.0;
  // A thousandth of the radius, but at least 0.01: r = 50 allows 0.05, r = 5 allows 0.01.
  const double tolerance = std::max(0.001 * r, 0.01);
  // At a radius no larger than the tolerance, points at the centre itself would pass as on the
  // circle. A NaN radius is refused here too.
  if (!(r > tolerance)) return std::nullopt;

  // Flattened more finely than the tolerance, so that the sag of the chords uses up only part of
  // what the midpoint test allows.
  const std::vector<P> points = kernel::pline_points_within(pl, tolerance / 4.0);
  if (points.size() <= 2) return std::nullopt;
  const auto on_circle = [&](P p) {
    return std::abs(std::hypot(p.x - center.x, p.y - center.y) - r) <= tolerance;
  };
  for (std::size_t i = 0; i < points.size(); ++i) {
    const P a = points[i];
    const P b = points[(i + 1) % points.size()];  // closed: the last chord returns to the start
    // Corners alone are not enough. A square standing on its tip with corners 5 from the centre
    // has r = 5 and all corners on the circle, but its edge midpoints lie at 3.54 and rule it out.
    if (!on_circle(a) || !on_circle(0.5 * (a + b))) return std::nullopt;
  }
  return kernel::CenterRadius{center, r};
}

bool plines_within_reach(const std::vector<kernel::Pline>& plines) {
  const auto near = [](double v) { return std::fabs(v) <= far_from_origin_mm; };  // false for NaN
  for (const kernel::Pline& pl : plines) {
    const std::size_t n = pl.vertices.size();
    for (std::size_t i = 0; i < n; ++i) {
      const kernel::PlineVertex& v = pl.vertices[i];
      if (!near(v.x) || !near(v.y) || !std::isfinite(v.bulge)) return false;
      // Straight segments have no radius, and the formula below would divide by zero. The last
      // bulge of an open polyline starts no segment.
      if (v.bulge == 0.0 || (i + 1 == n && !pl.closed)) continue;
      // The arc's radius: chord (1 + b^2) / 4|b|; it stays within reach when
      // its centre and radius do.
      const kernel::PlineVertex& w = pl.vertices[(i + 1) % n];
      const double chord = std::hypot(w.x - v.x, w.y - v.y);
      const double radius = chord * (1.0 + v.bulge * v.bulge) / (4.0 * std::fabs(v.bulge));
      // No point of a circle is farther than 2 * radius from another, so the start vertex plus
      // that distance bounds the arc without working out its centre. A chord of 2 with bulge 1 has
      // radius 2 * 2 / 4 = 1.
      if (!near(radius) || !near(std::fabs(v.x) + 2.0 * radius) || !near(std::fabs(v.y) + 2.0 * radius))
        return false;
    }
  }
  return true;
}

std::string far_geometry_message(std::size_t count, std::string_view what, std::string_view one,
                                 std::string_view many) {
  // The distance in both texts is fixed wording for far_from_origin_mm, 1e9 mm = 1,000 km, and has
  // to change with it. A count of 0 would take the plural.
  if (count == 1) return fmt::format("1 {} {} lies more than 1,000 km from the origin; it was skipped.", what, one);
  return fmt::format("{} {} {} lie more than 1,000 km from the origin; they were skipped.", count, what, many);
}

}  // namespace torvane::io
