/*
 * Decides how many holding tabs a contour gets, how wide they are and where their centres sit, all
 * measured in mm along the path. Placement first settles count and width, then has the path
 * reduced to the spans that turn the tool, finds the tab-sized windows that turn too much, and
 * makes the sharp spans near them into intervals barred to tab centres. The lookups are binary
 * searches, so spans must stay in path order and the window starts must be sorted before use.
 */
#include "cam/mill/tabs.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "base/numbers.hpp"
#include "base/order.hpp"
#include "cam/offset/arc_sweep.hpp"
#include "cam/offset/measure.hpp"
#include "cam/offset/plane.hpp"

namespace torvane::cam {

namespace {

constexpr double closed_gap_sq = 0.000625;            // ends within 0.025 mm
constexpr double too_much_turn = 0.5235977755982988;  // 30 degrees less 1e-6 rad
constexpr double sharp_arc_turn = 0.5235987755982988;  // 30 degrees
constexpr double corner_min_rad = 1e-6;
constexpr std::uint64_t fewest_tabs = 2;
constexpr std::uint64_t most_tabs = 1000;
// Least material left standing in a tab once the tool's own width is taken off.
constexpr double narrowest_bridge_mm = 1.0;

// Unit direction of travel at `at` on the segment `seg` from `from`.
P tab_direction(P from, const Seg& seg, P at) {
  // On an arc the direction is the radius turned by a quarter: at (1, 0) about the origin it is
  // (0, 1) counter-clockwise and (0, -1) clockwise. A zero radius gives a zero vector.
  if (const auto* a = std::get_if<Arc>(&seg)) {
    const P r = at - a->center;
    const double len = std::hypot(r.x, r.y);
    if (len == 0) return {};
    const P t{-r.y / len, r.x / len};
    return a->ccw ? t : P{-t.x, -t.y};
  }
  return unit_or_zero(seg_to(seg) - from);
}

// Adds the whole spans before the distance, taken from the running sums, to a proportional share
// of the span it falls in: 11 mm into the path, an arc from 10 to 14 mm turning 0.8 rad counts
// 0.2. A corner exactly at the distance counts only when inclusive is set.
double turn_up_to(std::span<const TurnSpan> spans, std::span<const double> cumulative, double at,
                  bool inclusive) {
  const std::size_t j = static_cast<std::size_t>(
      std::partition_point(spans.begin(), spans.end(),
                           [&](const TurnSpan& t) {
                             return inclusive ? t.end_mm <= at : t.end_mm < at;
                           }) -
      spans.begin());
  double turn = cumulative[j];
  // Cannot divide by zero: the span found ends at or after this distance and starts before it.
  if (j < spans.size() && at > spans[j].start_mm) {
    turn += spans[j].turn_rad * (at - spans[j].start_mm) / (spans[j].end_mm - spans[j].start_mm);
  }
  return turn;
}

// The ends themselves are allowed centres; only what lies between them is barred.
struct TabInterval {
  double lo = 0.0;
  double hi = 0.0;
};

// Forbidden centre intervals: sharp spans that a window turning too much
// touches, grown by the half window and merged.
std::vector<TabInterval> forbidden_centres(std::span<const TurnSpan> spans, double window,
                                           double half_window) {
  const std::vector<double> cumulative = cumulative_turns(spans);
  std::vector<double> bad = tight_window_starts(spans, cumulative, window);
  // The span search that follows is a lower_bound over these starts.
  std::sort(bad.begin(), bad.end(), [](double x, double y) { return base::total_less(x, y); });
  std::vector<TabInterval> out;
  for (const TurnSpan& t : sharp_spans_near_tight_windows(spans, bad, window)) {
    // A tab centred less than half a window from a span overlaps it: a corner at 50 mm with a half
    // window of 5 bars 45 to 55.
    const TabInterval iv{t.start_mm - half_window, t.end_mm + half_window};
    // Intervals that merely touch stay apart, because the shared point is an allowed centre.
    if (!out.empty() && iv.lo < out.back().hi) {
      out.back().hi = std::max(out.back().hi, iv.hi);
    } else {
      out.push_back(iv);
    }
  }
  return out;
}

bool tab_in(double v, double lo, double hi) { return lo <= v && v <= hi; }

}  // namespace

std::vector<std::size_t> segments_with_length(const MeasuredPath& path) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < path.segs.size(); ++i) {
    if (segment_has_length(path.segs, path.starts, i)) out.push_back(i);
  }
  return out;
}

std::vector<TurnSpan> turn_spans(const MeasuredPath& path, double window) {
  const std::vector<std::size_t> segs = segments_with_length(path);
  std::vector<TurnSpan> spans;
  if (segs.empty()) return spans;
  const P first_start = path.starts[segs.front()];
  const P last_end = seg_to(path.segs[segs.back()]);
  const bool closed = squared_distance(first_start, last_end) <= closed_gap_sq;
  std::optional<P> before;
  // The last segment's end direction precedes the first segment, which yields the corner at the
  // seam. An open path has no corner there.
  if (closed) before = tab_direction(path.starts[segs.back()], path.segs[segs.back()], last_end);
  for (const std::size_t i : segs) {
    const P from = path.starts[i];
    const Seg& seg = path.segs[i];
    const double s = path.distances[i];
    if (before) {
      const P d = tab_direction(from, seg, from);
      // Rounding can push the dot product of two unit vectors just past 1, where acos would give
      // NaN.
      const double a = std::acos(std::clamp(before->x * d.x + before->y * d.y, -1.0, 1.0));
      if (a > corner_min_rad) spans.push_back({s, s, a, true});
    }
    if (const auto* arc = std::get_if<Arc>(&seg)) {
      const double sweep = std::fabs(arc_sweep_angle(from, arc->to, arc->center, arc->ccw));
      const double r = distance(from, arc->center);
      // An arc is sharp when the window is long enough to turn 30 degrees on it: a 10 mm window
      // makes radii up to about 19.1 mm sharp.
      spans.push_back({s, s + sweep * r, sweep, window >= r * sharp_arc_turn});
    }
    before = tab_direction(from, seg, seg_to(seg));
  }
  const double len = path.total;
  // The copies let a window across the seam see the turns beyond it. With a length of 100 and a
  // window of 10, a corner at 98 also appears at -2, while its copy at 198 is dropped.
  const std::vector<double> shifts = closed ? std::vector<double>{-len, 0.0, len}
                                            : std::vector<double>{0.0};
  return repeat_turn_spans_over_laps(spans, shifts, len, window);
}

std::vector<TurnSpan> repeat_turn_spans_over_laps(std::span<const TurnSpan> spans,
                                                  std::span<const double> offsets, double length,
                                                  double window) {
  std::vector<TurnSpan> out;
  // Offsets must ascend for the result to stay in path order.
  for (const double shift : offsets) {
    for (TurnSpan t : spans) {
      t.start_mm += shift;
      t.end_mm += shift;
      if (t.end_mm >= -window && t.start_mm <= length + window) out.push_back(t);
    }
  }
  return out;
}

bool path_distance_lookup(std::span<const TurnSpan> spans, std::span<const double> cumulative,
                          double window, double p) {
  return window_turn(spans, cumulative, p, p + window) >= too_much_turn;
}

std::vector<double> tight_window_starts(std::span<const TurnSpan> spans,
                                        std::span<const double> cumulative, double window) {
  std::vector<double> out;
  for (const TurnSpan& t : spans) {
    // The turn inside a sliding window can peak only where one of its ends meets an end of a span,
    // so testing these four starts is enough.
    for (const double p : {t.start_mm, t.end_mm, t.start_mm - window, t.end_mm - window}) {
      if (path_distance_lookup(spans, cumulative, window, p)) out.push_back(p);
    }
  }
  return out;
}

std::vector<TurnSpan> sharp_spans_near_tight_windows(std::span<const TurnSpan> spans,
                                                     std::span<const double> tight_starts,
                                                     double window) {
  std::vector<TurnSpan> out;
  for (const TurnSpan& t : spans) {
    if (!t.sharp) continue;
    // A window touches the span when its start lies from start - window to end, so the first start
    // at or above the lower bound settles the question.
    const auto it = std::lower_bound(tight_starts.begin(), tight_starts.end(), t.start_mm - window);
    if (it != tight_starts.end() && *it <= t.end_mm) out.push_back(t);
  }
  return out;
}

std::vector<double> cumulative_turns(std::span<const TurnSpan> spans) {
  std::vector<double> out{0.0};
  for (const TurnSpan& t : spans) out.push_back(out.back() + t.turn_rad);
  return out;
}

double window_turn(std::span<const TurnSpan> spans, std::span<const double> cumulative, double s,
                   double e) {
  // Taking e inclusively and s exclusively keeps a corner that lies exactly on either end in the
  // difference.
  return turn_up_to(spans, cumulative, e, true) - turn_up_to(spans, cumulative, s, false);
}

TabPlacement place_tabs(const MeasuredPath& path, bool gets_tabs, const MillParams& params) {
  TabPlacement out;
  if (!params.tabs) return out;
  const core::Tabs& tabs = *params.tabs;
  // This exit and its neighbours mean that no tabs apply, so left_out stays false; the later exits
  // set it.
  if (!(tabs.height_mm > 0 && tabs.height_mm < params.thickness_mm)) return out;
  if (!gets_tabs) return out;
  // Climb from a cut bottom lying the breakthrough below the stock to the tab top, for example 0.5
  // + 4 = 4.5 mm.
  const double rise = params.breakthrough_mm + tabs.height_mm;
  if (tabs.width_mm <= 0 || tabs.spacing_mm <= 0 || !(rise >= 0)) {
    out.left_out = true;
    return out;
  }
  const double len = path.total;
  const std::uint64_t count = std::clamp(
      base::saturating_cast<std::uint64_t>(std::ceil(len / tabs.spacing_mm)), fewest_tabs,
      most_tabs);
  const double n = static_cast<double>(count);
  // The tool takes its radius off each end of a tab, so its diameter is added. The second bound
  // keeps the tab, with one rise on each side, within half its share of the path. For 1000 mm, 4
  // tabs 8 mm wide, a 6 mm tool and a rise of 4.5, the width is the lesser of 14 and 116.
  const double w = std::fmin(params.tool_diameter_mm + tabs.width_mm, len / (2 * n) - 2 * rise);
  if (!(w - params.tool_diameter_mm >= narrowest_bridge_mm)) {
    out.left_out = true;
    return out;
  }
  const double hw = w / 2 + rise;
  const double window = 2 * hw;
  const std::vector<TabInterval> forbidden = forbidden_centres(turn_spans(path, window), window, hw);
  out.tab_top_z = tabs.height_mm - params.thickness_mm;
  for (std::uint64_t i = 0; i < count; ++i) {
    const double k = static_cast<double>(i);
    // The middle of share i; in the same example 125, 375, 625 and 875.
    double c = len * (k + 0.5) / n;
    const auto it = std::find_if(forbidden.begin(), forbidden.end(),
                                 [&](const TabInterval& iv) { return iv.hi > c; });
    if (it != forbidden.end() && c > it->lo) {
      // A tab slides only while its whole window stays in its own share, which keeps neighbours
      // apart and centres ascending. Share 0 to 250 with a half window of 11.5 allows 11.5 to
      // 238.5. A corner at 130 bars 118.5 to 141.5, so the centre moves from 125 to the nearer
      // end, 118.5. When neither end fits, it stays in the middle.
      const double slot_lo = k * len / n + hw;
      const double slot_hi = (k + 1) * len / n - hw;
      if (tab_in(it->lo, slot_lo, slot_hi)) {
        c = tab_in(it->hi, slot_lo, slot_hi) && std::fabs(it->hi - c) < std::fabs(c - it->lo)
                ? it->hi
                : it->lo;
      } else if (tab_in(it->hi, slot_lo, slot_hi)) {
        c = it->hi;
      }
    }
    out.tabs.push_back({c, w});
  }
  return out;
}

}  // namespace torvane::cam
