#include "cam/mill/mill_lap.hpp"

#include <algorithm>
#include <cmath>

#include "cam/offset/arc_sweep.hpp"
#include "base/order.hpp"
#include "cam/offset/measure.hpp"

namespace torvane::cam {

namespace {

constexpr double lap_eps = 1e-9;

struct LapProfile {
  double z_from = 0.0;
  double slope = 0.0;
  double tab_top = 0.0;
  std::span<const PlacedTab> tabs;  // empty when the tabs take no part

  double at(double s) const {
    double h = z_from + slope * s;
    for (const PlacedTab& t : tabs) {
      const double bump = tab_top - std::max(0.0, std::fabs(s - t.center_mm) - t.width_mm / 2);
      if (!std::isnan(bump)) h = std::max(h, bump);
    }
    return h;
  }
};

// The point at distance `d` along segment `seg` from `from`, of length `len`.
Seg lap_piece_to(P from, const Seg& seg, double len, double d) {
  const double share = d / len;
  if (const auto* a = std::get_if<Arc>(&seg)) {
    const double turn = arc_sweep_angle(from, a->to, a->center, a->ccw) * share;
    const P r = from - a->center;
    const double c = std::cos(turn);
    const double s = std::sin(turn);
    return Arc{a->center + P{r.x * c - r.y * s, r.x * s + r.y * c}, a->center, a->ccw};
  }
  return Line{from + (seg_to(seg) - from) * share};
}

}  // namespace

void MillOps::rapid_z_if_needed(double to_z) {
  if (z && std::fabs(*z - to_z) <= lap_eps) return;
  ops.push_back(RapidZ{to_z});
  z = to_z;
}

void MillOps::zmove_if_needed(double to_z) {
  if (z && std::fabs(*z - to_z) <= lap_eps) return;
  ops.push_back(ZMove{to_z, plunge_mm_min});
  z = to_z;
}

void cut_lap(MillOps& out, const MeasuredPath& path, double z_from, double z_to,
             double feed_mm_min, std::span<const PlacedTab> tabs, double tab_top_z, CutKind kind) {
  const double total = path.total;
  const double slope = (z_to - z_from) / total;
  const double lowest = std::isnan(z_to) ? z_from : std::min(z_from, z_to);
  const bool with_tabs = lowest < tab_top_z - lap_eps;
  const LapProfile h{z_from, slope, tab_top_z, with_tabs ? tabs : std::span<const PlacedTab>{}};

  // Tab copies reach before the start and past the end of a closed path;
  // their edges outside it would only add empty stretches whose height
  // moves lie off the path, so only points within it are kept.
  std::vector<double> breaks{0.0, total};
  const auto add_edge = [&](double s) {
    if (s >= 0 && s <= total) breaks.push_back(s);
  };
  for (const PlacedTab& t : h.tabs) {
    const double lo = t.center_mm - t.width_mm / 2;
    const double hi = t.center_mm + t.width_mm / 2;
    add_edge(lo);
    add_edge(hi);
    const auto add_meeting = [&](double num, double den) {
      if (!(std::fabs(den) > lap_eps)) return;
      const double s = num / den;
      if (s > 0 && s < total) breaks.push_back(s);
    };
    add_meeting(lo + z_from - tab_top_z, 1 - slope);
    add_meeting(hi + tab_top_z - z_from, 1 + slope);
  }
  std::sort(breaks.begin(), breaks.end(), [](double x, double y) { return base::total_less(x, y); });
  std::vector<double> kept;
  for (const double b : breaks) {
    if (kept.empty() || b - kept.back() > lap_eps) kept.push_back(b);
  }

  for (std::size_t i = 0; i + 1 < kept.size(); ++i) {
    const double a = kept[i];
    const double b = kept[i + 1];
    const double za = h.at(a);
    const double zb = h.at(b);
    out.zmove_if_needed(za);
    double feed = feed_mm_min;
    if (za - zb > lap_eps) {
      const double capped = std::hypot(b - a, za - zb) * out.plunge_mm_min / (za - zb);
      feed = std::isnan(capped) ? feed_mm_min : std::fmin(feed_mm_min, capped);
    }
    const bool level = std::fabs(za - zb) <= lap_eps;
    for (std::size_t k = 0; k < path.segs.size(); ++k) {
      if (!segment_has_length(path.segs, path.starts, k)) continue;
      const double s0 = path.distances[k];
      const double len = segment_length(path.starts[k], path.segs[k]);
      const double s1 = s0 + len;
      if (!(s0 < b - lap_eps && s1 > a + lap_eps)) continue;
      const double to = std::min(b, s1);
      // The piece from `from` to `to`: its start is where the previous piece
      // ended, so only its end point is worked out.
      Seg piece = std::fabs(to - s1) <= lap_eps
                      ? path.segs[k]
                      : lap_piece_to(path.starts[k], path.segs[k], len, to - s0);
      if (level) {
        out.push(Cut{piece, feed, kind});
      } else {
        const double end_z = h.at(to);
        out.push(Ramp{piece, end_z, feed, kind});
        out.z = end_z;
      }
    }
  }
}

}  // namespace torvane::cam
