/*
 * Carries points and outlines from part to sheet coordinates. A placement's angle becomes a cosine
 * and sine once, and the same arithmetic then serves single points and whole polylines. Corner
 * placement builds on this by measuring a trial placement and shifting it.
 */
#include "geometry/place.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

namespace torvane::geometry {
namespace {

constexpr double degrees_to_radians = 0.017453292519943295;

constexpr CosSin quarter_turns[4] = {{1.0, 0.0}, {0.0, 1.0}, {-1.0, 0.0}, {0.0, -1.0}};

// r as a signed 64-bit integer, saturating at the ends, NaN as 0.
std::int64_t saturating_i64(double r) {
  if (std::isnan(r)) return 0;
  // The bound is 2^63, which a double holds exactly though the integer maximum is one less.
  // Casting a value out of range would be undefined.
  if (r >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (r < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

// The placement's arithmetic for one point once cos and sin are known.
kernel::P place_with(const Placement& pl, CosSin cs, kernel::P c, double px, double py) {
  // Mirroring comes before the turn, and the shift last. With a quarter turn, dx 2, dy 1 and
  // position (10, 20), the result is (9, 22).
  double dx = px - c.x;
  if (pl.mirrored) dx = -dx;
  const double dy = py - c.y;
  const double x = (cs.cos * dx + pl.x_mm) - cs.sin * dy;
  const double y = cs.cos * dy + (cs.sin * dx + pl.y_mm);
  return {x, y};
}

}  // namespace

CosSin rotation_cos_sin(double angle_deg) {
  const double q = angle_deg / 90.0;
  const double r = std::round(q);  // halves away from zero
  const double largest = std::isnan(r) ? std::abs(q) : std::fmax(std::abs(q), std::abs(r));
  const double tolerance = 1e-9 * std::fmax(largest, 1.0);
  // For an infinite angle the difference is NaN, so the test fails and the general branch yields
  // NaN.
  if (tolerance >= std::abs(q - r)) {
    const std::int64_t k = saturating_i64(r);
    // Masking the unsigned value also wraps negative turns: -90 degrees gives k = -1, index 3, so
    // cosine 0 and sine -1.
    return quarter_turns[static_cast<std::uint64_t>(k) & 3u];
  }
  const double a = angle_deg * degrees_to_radians;
  return {std::cos(a), std::sin(a)};
}

kernel::P place_point(const Placement& placement, kernel::P c, kernel::P p) {
  return place_with(placement, rotation_cos_sin(placement.rotation_deg), c, p.x, p.y);
}

kernel::Pline place_polyline(const Placement& placement, kernel::P c, const kernel::Pline& pl) {
  const CosSin cs = rotation_cos_sin(placement.rotation_deg);
  kernel::Pline out;
  out.closed = pl.closed;
  out.vertices.reserve(pl.vertices.size());
  for (const kernel::PlineVertex& v : pl.vertices) {
    const kernel::P p = place_with(placement, cs, c, v.x, v.y);
    out.vertices.push_back({p.x, p.y, placement.mirrored ? -v.bulge : v.bulge});
  }
  // Mirroring reverses the sense of travel, so a closed outline is inverted to restore it.
  if (placement.mirrored && out.closed) kernel::pline_invert(out);
  return out;
}

std::pair<kernel::P, kernel::P> placed_outline_extents(const Placement& placement,
                                                       const Part& part) {
  const kernel::Pline placed = place_polyline(placement, part_reference_point(part), part.outer.pline);
  if (const auto box = kernel::pline_extents(placed)) return {box->min, box->max};
  const kernel::P at{placement.x_mm, placement.y_mm};
  return {at, at};
}

Placement placement_at_corner(const Part& part, double angle_deg, kernel::P corner) {
  // Moving a placement shifts its extents equally, so a trial at the origin is enough. If its low
  // corner is (-30, -20), a target of (5, 5) needs position (35, 25).
  const Placement trial{0.0, 0.0, angle_deg, false, 0};
  const auto [lo, hi] = placed_outline_extents(trial, part);
  return Placement{corner.x - lo.x, corner.y - lo.y, angle_deg, false, 0};
}

}  // namespace torvane::geometry
