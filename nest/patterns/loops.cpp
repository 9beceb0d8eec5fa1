/*
 * Selects among loops and boxed polygons, and measures a point outline under rotation. The list
 * functions take their vector by value and move the chosen elements out of it. The two pick
 * functions share one test of a usable loop, while the area filter applies its own threshold. The
 * narrowest-extent search measures the outline afresh for each turn.
 */
#include "nest/patterns/loops.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "geometry/place.hpp"
#include "nest/problem/numbers.hpp"

namespace torvane::nest {

namespace {

bool loop_qualifies(const kernel::Pline& loop) { return loop.closed && !kernel::pline_is_sliver(loop); }

// |area| as bits: non-negative floats order like their patterns, NaN last.
std::uint64_t abs_area_bits(const kernel::Pline& loop) {
  return std::bit_cast<std::uint64_t>(std::abs(kernel::pline_signed_area(loop)));
}

}  // namespace

std::optional<kernel::Pline> pick_first_closed_loop(std::vector<kernel::Pline> loops) {
  for (kernel::Pline& loop : loops) {
    // The loop is a reference into the vector, so without the move the return would copy it.
    if (loop_qualifies(loop)) return std::move(loop);
  }
  return std::nullopt;
}

std::optional<kernel::Pline> pick_largest_closed_loop(std::vector<kernel::Pline> loops) {
  kernel::Pline* best = nullptr;
  std::uint64_t best_bits = 0;
  for (kernel::Pline& loop : loops) {
    if (!loop_qualifies(loop)) continue;
    const std::uint64_t bits = abs_area_bits(loop);
    // With signed areas -4, 3 and 4, the first is taken as 4, 3 is passed over, and the last
    // replaces the first.
    if (!best || bits >= best_bits) {
      best = &loop;
      best_bits = bits;
    }
  }
  if (!best) return std::nullopt;
  // Moved only after the scan, since a later loop may still displace the best one.
  return std::move(*best);
}

std::vector<kernel::Pline> closed_loops_with_area(std::vector<kernel::Pline> loops) {
  std::vector<kernel::Pline> out;
  for (kernel::Pline& loop : loops) {
    // A NaN area fails this comparison, so such a loop is dropped.
    if (loop.closed && std::abs(kernel::pline_signed_area(loop)) > 0.00001) out.push_back(std::move(loop));
  }
  return out;
}

std::vector<kernel::Polygon> polygons_meeting_box(std::vector<BoxedPolygon> polygons,
                                                  std::optional<kernel::Rect> rect) {
  std::vector<kernel::Polygon> out;
  out.reserve(polygons.size());
  for (BoxedPolygon& p : polygons) {
    if (rect && !(rect->min.x <= p.box.max.x && p.box.min.x <= rect->max.x && rect->min.y <= p.box.max.y &&
                  p.box.min.y <= rect->max.y)) {
      continue;
    }
    out.push_back(std::move(p.polygon));
  }
  return out;
}

std::pair<double, double> rotated_outline_size(bool strip_turned, std::span<const collision::Point> outline,
                                               double angle_deg) {
  // Without this return, the untouched infinite bounds would give extents of minus infinity.
  if (outline.empty()) return {0.0, 0.0};
  const geometry::CosSin cs = geometry::rotation_cos_sin(reduce_degrees(strip_turned ? angle_deg - 90.0 : angle_deg));
  double min_x = std::numeric_limits<double>::infinity();
  double max_x = -min_x;
  double min_y = min_x;
  double max_y = -min_x;
  for (const collision::Point& p : outline) {
    const double x = static_cast<double>(p.x);
    const double y = static_cast<double>(p.y);
    const double rx = x * cs.cos - y * cs.sin;
    const double ry = x * cs.sin + y * cs.cos;
    // std::min and std::max would keep the old bound when handed a NaN second, hiding the bad
    // point.
    if (std::isnan(rx) || std::isnan(ry)) return {std::nan(""), std::nan("")};
    min_x = std::min(min_x, rx);
    max_x = std::max(max_x, rx);
    min_y = std::min(min_y, ry);
    max_y = std::max(max_y, ry);
  }
  // An outline 30 wide and 10 high at 0 degrees gives (10, 30).
  return {max_y - min_y, max_x - min_x};
}

double min_extent_over_turns(std::span<const double> turns_deg, std::span<const collision::Point> outline,
                             bool strip_turned) {
  double best = std::numeric_limits<double>::infinity();
  for (double t : turns_deg) {
    // An empty outline measures 0, so a single turn already makes the result 0.
    const double extent = rotated_outline_size(strip_turned, outline, t).first;
    if (!std::isnan(extent) && extent < best) best = extent;
  }
  return best;
}

}  // namespace torvane::nest
