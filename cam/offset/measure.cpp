/*
 * Measures toolpath segments and turns them into points or reversed runs. A segment stores only
 * where it ends, so the code walks a run from a given start and takes each segment's end as the
 * next one's start. Sampling goes from length to interval count to points; reversal rebuilds the
 * starts and then reads them backwards.
 */
#include "cam/offset/measure.hpp"

#include <cmath>
#include <cstdint>

#include "base/numbers.hpp"
#include "cam/offset/arc_sweep.hpp"

namespace torvane::cam {

double segment_length(P from, const Seg& seg) {
  if (const auto* a = std::get_if<Arc>(&seg))
    return std::hypot(from.x - a->center.x, from.y - a->center.y) *
           std::fabs(arc_sweep_angle(from, a->to, a->center, a->ccw));
  const P to = std::get<Line>(seg).to;
  return std::hypot(to.x - from.x, to.y - from.y);
}

MeasuredPath measure_path(std::vector<Seg> segs, P start) {
  MeasuredPath m;
  m.starts.reserve(segs.size());
  m.distances.reserve(segs.size());
  P at = start;
  double run = 0.0;
  for (const Seg& s : segs) {
    m.starts.push_back(at);
    m.distances.push_back(run);
    run += segment_length(at, s);
    at = seg_to(s);
  }
  m.total = run;
  // Moved only after the loop, which still reads the segments.
  m.segs = std::move(segs);
  return m;
}

bool segment_has_length(std::span<const Seg> segs, std::span<const P> starts, std::size_t i) {
  return segment_length(starts[i], segs[i]) > 1e-9;
}

std::size_t sample_count(double length, double step) {
  constexpr std::size_t most = 4096;
  // Written as a negation so that a NaN step also gives 1.
  if (!(step > 0.0) || !std::isfinite(length)) return 1;
  const auto n = base::saturating_cast<std::uint64_t>(std::ceil(length / step));
  if (n == 0) return 1;
  // At a step of 0.05 a length of 1.02 gives 21 intervals; past 204.8 the count stays at 4096 and
  // the spacing widens instead.
  return n > most ? most : static_cast<std::size_t>(n);
}

std::vector<P> sample_line_points(P from, const Line& line, std::size_t n) {
  std::vector<P> out;
  out.reserve(n + 1);
  const P d = line.to - from;
  for (std::size_t i = 0; i <= n; ++i) {
    // n must be at least 1, or this is 0 / 0; sample_count never returns less.
    const double t = static_cast<double>(i) / static_cast<double>(n);
    out.push_back(t * d + from);
  }
  return out;
}

std::vector<P> sample_arc_points(P from, const Arc& arc, std::size_t n) {
  std::vector<P> out;
  out.reserve(n + 1);
  // Each point is this start radius turned by its share of the sweep, so the last one meets arc.to
  // only as closely as both ends share a radius.
  const P u = from - arc.center;
  const double sweep = arc_sweep_angle(from, arc.to, arc.center, arc.ccw);
  for (std::size_t i = 0; i <= n; ++i) {
    const double a = static_cast<double>(i) / static_cast<double>(n) * sweep;
    const double c = std::cos(a);
    const double s = std::sin(a);
    out.push_back({arc.center.x + (u.x * c - u.y * s), arc.center.y + (u.y * c + u.x * s)});
  }
  return out;
}

std::vector<P> sample_segment(P from, const Seg& seg, double step) {
  const std::size_t n = sample_count(segment_length(from, seg), step);
  if (const auto* a = std::get_if<Arc>(&seg)) return sample_arc_points(from, *a, n);
  return sample_line_points(from, std::get<Line>(seg), n);
}

std::vector<Seg> reverse_segment_list(std::span<const Seg> segs, std::span<const P> starts) {
  const std::size_t m = segs.size() < starts.size() ? segs.size() : starts.size();
  std::vector<Seg> out;
  out.reserve(m);
  for (std::size_t j = 0; j < m; ++j) {
    // With starts A, B, C the result ends at C, B, A in turn; the reversed run's own start is not
    // stored, so the caller must know it.
    const std::size_t k = m - 1 - j;
    if (const auto* a = std::get_if<Arc>(&segs[k]))
      out.emplace_back(Arc{starts[k], a->center, !a->ccw});
    else
      out.emplace_back(Line{starts[k]});
  }
  return out;
}

std::vector<P> segment_starts(std::span<const Seg> segs, P start) {
  std::vector<P> starts;
  starts.reserve(segs.size());
  P at = start;
  for (const Seg& s : segs) {
    starts.push_back(at);
    at = seg_to(s);
  }
  return starts;
}

std::vector<Seg> reverse_path(std::span<const Seg> segs, P start) {
  const std::vector<P> starts = segment_starts(segs, start);
  return reverse_segment_list(segs, starts);
}

}  // namespace torvane::cam
