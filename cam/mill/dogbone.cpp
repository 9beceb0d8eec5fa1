/*
 * Adds short out-and-back moves to a tool path at its sharp corners. Corners are sought between
 * neighbouring long segments, each measured by the directions of travel on both sides and, for the
 * T-bone, by how far the edges run straight. The tips are collected first and woven in at the end,
 * so every corner is measured on the unchanged path. The segment starts and the list of long
 * indices must come from that same path.
 */
#include "cam/mill/dogbone.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "cam/offset/measure.hpp"
#include "kernel/arc_math.hpp"

namespace torvane::cam {

namespace {

// Turns of 60 degrees (less a millionth of a radian) and more get reliefs.
constexpr double relief_min_turn = 1.0471965511965977;
constexpr double long_segment_mm = 1e-5;
// The square of 0.025 mm, compared with a squared distance.
constexpr double relief_closed_gap_sq = 0.000625;
constexpr double parallel_eps = 1e-6;
constexpr double tie_eps = 1e-5;

using kernel::arc_math::cross;
using kernel::arc_math::dot;

// Unit direction of travel of `seg` (started at `from`) at point `at` of it.
P travel_direction(P from, const Seg& seg, P at) {
  if (const auto* a = std::get_if<Arc>(&seg)) {
    const P r = at - a->center;
    const double len = std::hypot(r.x, r.y);
    if (!(len > 0)) return {0, 0};
    // The tangent is the radius turned a quarter: left for a counterclockwise arc, right for a
    // clockwise one.
    const P t = a->ccw ? P{-r.y, r.x} : P{r.y, -r.x};
    return t * (1.0 / len);
  }
  const P d = seg_to(seg) - from;
  const double len = std::hypot(d.x, d.y);
  if (!(len > 0)) return {0, 0};
  return d * (1.0 / len);
}

}  // namespace

std::vector<std::size_t> long_segment_indices(std::span<const Seg> segs, std::span<const P> starts) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < segs.size() && i < starts.size(); ++i) {
    if (segment_length(starts[i], segs[i]) > long_segment_mm) out.push_back(i);
  }
  return out;
}

double straight_run_length(std::span<const Seg> segs, std::span<const P> starts,
                           std::span<const std::size_t> long_indices, std::size_t j, bool incoming,
                           bool closed) {
  const std::size_t count = long_indices.size();
  std::size_t at = long_indices[j];
  double run = segment_length(starts[at], segs[at]);
  if (!std::holds_alternative<Line>(segs[at])) return run;
  std::size_t pos = j;
  // At most count - 1 steps, so a closed path running straight all round cannot count a segment
  // twice.
  for (std::size_t step = 0; step + 1 < count; ++step) {
    std::size_t next;
    if (incoming) {
      if (pos == 0 && !closed) break;
      next = pos == 0 ? count - 1 : pos - 1;
    } else {
      if (pos + 1 == count && !closed) break;
      next = pos + 1 == count ? 0 : pos + 1;
    }
    const std::size_t k = long_indices[next];
    if (!std::holds_alternative<Line>(segs[k])) break;
    const P u = travel_direction(starts[at], segs[at], starts[at]);
    const P w = travel_direction(starts[k], segs[k], starts[k]);
    // The cross product alone would accept a Line doubling back, which the dot product rules out.
    // Each Line is compared with the one before it, not with the first.
    if (std::fabs(cross(u, w)) > parallel_eps || !(dot(u, w) > 0)) break;
    run += segment_length(starts[k], segs[k]);
    at = k;
    pos = next;
  }
  return run;
}

std::vector<Seg> add_dogbones(std::span<const Seg> segs, P start, double radius,
                              core::DogboneStyle style, const ReliefTest& wants_relief) {
  const std::vector<P> starts = segment_starts(segs, start);
  const std::vector<std::size_t> longs = long_segment_indices(segs, starts);
  if (longs.empty()) return {segs.begin(), segs.end()};

  const P last_end = seg_to(segs[longs.back()]);
  const P gap = last_end - start;
  const bool closed = dot(gap, gap) <= relief_closed_gap_sq;

  // The relief tip after each segment that gets one.
  std::vector<std::optional<P>> tips(segs.size());
  // Four long segments have three corners between them, and a fourth where a closed path meets its
  // start.
  const std::size_t corners = longs.size() - 1 + ((closed && longs.size() >= 2) ? 1 : 0);
  for (std::size_t j = 0; j < corners; ++j) {
    const std::size_t jb = j + 1 == longs.size() ? 0 : j + 1;
    const std::size_t ia = longs[j];
    const std::size_t ib = longs[jb];
    const P u = seg_to(segs[ia]);
    const P v = travel_direction(starts[ia], segs[ia], u);
    const P w = travel_direction(starts[ib], segs[ib], starts[ib]);
    const double b_run = straight_run_length(segs, starts, longs, j, true, closed);
    const double c_run = straight_run_length(segs, starts, longs, jb, false, closed);
    // Rounding can carry the product of two unit vectors just past 1, where `acos` gives NaN.
    const double d = std::clamp(dot(v, w), -1.0, 1.0);
    const double theta = std::acos(d);
    if (theta < relief_min_turn) continue;
    const bool left = v.x * w.y > w.x * v.y;
    // The sum of both directions, turned to the outer side of the bend: going right and then up
    // gives (1, -1). Its length is 2 cos(h).
    const P n = left ? P{v.y + w.y, -(v.x + w.x)} : P{-(v.y + w.y), v.x + w.x};
    const double h = theta / 2;
    double len;
    P dir;
    if (style == core::DogboneStyle::dogbone) {
      // Just far enough for the bit's edge to touch the drawn corner: at a right angle with radius
      // 3 the tip lies 3 * (1.414 - 1) = 1.24 out.
      len = radius * (1 / std::cos(h) - 1);
      const double nl = std::hypot(n.x, n.y);
      dir = nl > 0 ? n * (1.0 / nl) : P{0, 0};
    } else {
      len = radius * std::tan(h);
      // The relief extends the edge with the longer straight run; on a tie the incoming edge wins
      // unless the outgoing one lies nearer to horizontal.
      const bool straight_on =
          b_run > c_run || (std::fabs(b_run - c_run) <= tie_eps && std::fabs(v.x) >= std::fabs(w.x));
      dir = straight_on ? v : P{-w.x, -w.y};
    }
    // Stops dogbones at turns beyond about 141 degrees and T-bones beyond about 127. It must come
    // before the division below, where 1 + d reaches 0 on a full reversal.
    if (!std::isfinite(len) || len > 2 * radius) continue;
    // The corner lies radius / cos(h) from the path: for radius 3 and a right angle, 3 along each
    // axis. An empty test means no reliefs.
    const P corner = u + n * (radius / (1 + d));
    if (wants_relief && wants_relief(corner, radius)) tips[ia] = u + dir * len;
  }

  std::vector<Seg> out;
  out.reserve(segs.size() + 2 * corners);
  for (std::size_t i = 0; i < segs.size(); ++i) {
    out.push_back(segs[i]);
    if (tips[i]) {
      out.push_back(Line{*tips[i]});
      // Returning to the segment's own end leaves the next segment starting where it did.
      out.push_back(Line{seg_to(segs[i])});
    }
  }
  return out;
}

bool corner_on_drawn_vertex(const kernel::Pline& outline, std::span<const kernel::Pline> islands,
                            P corner) {
  const auto near = [&](const kernel::Pline& pl) {
    return std::any_of(pl.vertices.begin(), pl.vertices.end(), [&](const kernel::PlineVertex& v) {
      const P d = kernel::vertex_point(v) - corner;
      // Squared distance against 0.05 mm squared.
      return dot(d, d) <= 0.0025;
    });
  };
  if (near(outline)) return true;
  return std::any_of(islands.begin(), islands.end(), near);
}

}  // namespace torvane::cam
