/*
 * Turns a polyline's bulged segments into vertex pairs or into line and arc motions. The walks go
 * by the kernel's segment count and ask it for each segment's end vertex, and the motion builders
 * leave out segments whose ends nearly coincide. Motions do not carry their start, so whoever
 * follows them must begin at the polyline's first vertex.
 */
#include "cam/offset/walks.hpp"

#include <cmath>

#include "cam/offset/arc_sweep.hpp"

namespace torvane::cam {

namespace {

// Ends within 1e-5 of each other (squared distance 1e-10 or less).
bool is_degenerate(P a, P b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  return dx * dx + dy * dy <= 1e-10;
}

}  // namespace

std::vector<std::pair<kernel::PlineVertex, kernel::PlineVertex>> pline_segments(
    const kernel::Pline& pl) {
  std::vector<std::pair<kernel::PlineVertex, kernel::PlineVertex>> out;
  const std::size_t n = kernel::pline_segment_count(pl);
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    out.emplace_back(pl.vertices[i], pl.vertices[kernel::pline_segment_end(pl, i)]);
  return out;
}

// i must be below the segment count; it is not checked here.
std::optional<Seg> next_pline_seg(const kernel::Pline& pl, std::size_t i) {
  const kernel::PlineVertex& a = pl.vertices[i];
  const P end = kernel::vertex_point(pl.vertices[kernel::pline_segment_end(pl, i)]);
  // Tested before the centre is computed, since coinciding ends fix no circle.
  if (is_degenerate(kernel::vertex_point(a), end)) return std::nullopt;
  if (kernel::bulge_is_straight(a.bulge)) return Seg{Line{end}};
  return Seg{Arc{end, kernel::arc_center_radius(a, end).center, a.bulge > 0.0}};
}

std::vector<Seg> pline_to_segs(const kernel::Pline& pl) {
  std::vector<Seg> out;
  // Skipped segments make the result shorter than n, so its indices need not match the polyline's.
  const std::size_t n = kernel::pline_segment_count(pl);
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    if (auto s = next_pline_seg(pl, i)) out.push_back(*s);
  return out;
}

std::vector<Seg> pline_head_segs(const kernel::Pline& pl, double length) {
  std::vector<Seg> out;
  double left = length;
  const std::size_t n = kernel::pline_segment_count(pl);
  for (std::size_t i = 0; i < n; ++i) {
    // With 1e-5 or less left the walk stops, so no sliver follows a segment that used up the
    // length.
    if (!(left > 1e-5)) break;
    const kernel::PlineVertex& v = pl.vertices[i];
    const P start = kernel::vertex_point(v);
    const P end = kernel::vertex_point(pl.vertices[kernel::pline_segment_end(pl, i)]);
    if (is_degenerate(start, end)) continue;
    if (kernel::bulge_is_straight(v.bulge)) {
      const double u = std::hypot(end.x - start.x, end.y - start.y);
      if (left >= u) {
        out.emplace_back(Line{end});
        left -= u;
        continue;
      }
      // A length of 15 on a square of side 10 gives one full side, then 5 / 10 of the next.
      out.emplace_back(Line{start + (left / u) * (end - start)});
      break;
    }
    const P c = kernel::arc_center_radius(v, end).center;
    const bool ccw = v.bulge > 0.0;
    const double sweep = arc_sweep_angle(start, end, c, ccw);
    const P r = start - c;
    const double u = std::fabs(sweep) * std::hypot(r.x, r.y);
    if (left >= u) {
      out.emplace_back(Arc{end, c, ccw});
      left -= u;
      continue;
    }
    // The start radius is turned by the same share of the sweep as the length left has of the arc.
    const double turn = left / u * sweep;
    const double cs = std::cos(turn);
    const double sn = std::sin(turn);
    out.emplace_back(Arc{{c.x + (r.x * cs - r.y * sn), c.y + (r.y * cs + r.x * sn)}, c, ccw});
    break;
  }
  return out;
}

kernel::Pline cut_loop_copy(const kernel::Pline& loop, core::CutDirection direction) {
  kernel::Pline out = loop;
  if (direction == core::CutDirection::Climb) kernel::pline_invert(out);
  return out;
}

}  // namespace torvane::cam
