#include "geometry/side_offset.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "geometry/bevel.hpp"

namespace torvane::geometry {
namespace {

using kernel::P;
using kernel::Pline;
using kernel::PlineVertex;

constexpr double two_pi = 2.0 * std::numbers::pi;
// An arc turning further than half a turn by more than this is written as two.
constexpr double half_turn_limit = 3.1415936535897933;  // pi + 1e-6
// Moved ends this close (squared) already meet.
constexpr double same_point_sq = 1e-10;
// A moved arc's radius must stay above this.
constexpr double min_radius = 1e-5;
// Lines whose unit directions cross by no more than this are parallel.
constexpr double parallel_cross = 1e-6;
// Circles whose centres are this close have no usable meeting points.
constexpr double same_centre = 1e-5;
// Consecutive output vertices closer than this in x and y are one.
constexpr double repeated_eps = 1e-5;

double cross(P a, P b) { return a.x * b.y - a.y * b.x; }
double dot(P a, P b) { return a.x * b.x + a.y * b.y; }
double norm_sq(P a) { return a.x * a.x + a.y * a.y; }
bool finite(P a) { return std::isfinite(a.x) && std::isfinite(a.y); }

P unit_or_zero(P v) {
  const double len = std::sqrt(norm_sq(v));
  if (len == 0.0) return {0.0, 0.0};
  return {v.x / len, v.y / len};
}

// Signed angle from u to v, brought to the arc's turning sense: at most a
// whole turn counter-clockwise (positive) or clockwise (negative).
double sweep_in_sense(P u, P v, bool ccw) {
  double s = std::atan2(cross(u, v), dot(u, v));
  if (ccw && s <= 0.0) s += two_pi;
  if (!ccw && s >= 0.0) s -= two_pi;
  return s;
}

// One segment after its move. A line is its moved ends; an arc also keeps its
// centre, moved radius and turning sense.
struct MovedSegment {
  bool arc = false;
  bool ccw = false;
  P center;
  double radius = 0.0;
  P start;
  P end;
  double drawn_sweep = 0.0;  // signed sweep before the move, 0 for a line
  double distance = 0.0;     // how far it moved to its left
};

// Step 2: segment from v to e moved by d to its left; none when an arc's
// radius would vanish.
std::optional<MovedSegment> move_segment(const PlineVertex& v, P e, double d) {
  const P s = kernel::vertex_point(v);
  const P chord = e - s;
  const double chord_sq = norm_sq(chord);
  MovedSegment m;
  m.distance = d;
  if (kernel::bulge_is_straight(v.bulge) || chord_sq <= same_point_sq) {
    m.start = s;
    m.end = e;
    if (chord_sq > 0.0) {
      const double len = std::sqrt(chord_sq);
      const P normal{-chord.y / len, chord.x / len};
      m.start = s + d * normal;
      m.end = e + d * normal;
    }
    return m;
  }
  const double b = v.bulge;
  const double c = std::sqrt(chord_sq);
  const double r = c * (b * b + 1.0) / (4.0 * std::abs(b));
  const P mid{(s.x + e.x) / 2.0, (s.y + e.y) / 2.0};
  m.arc = true;
  m.ccw = b > 0.0;
  m.center = mid + ((1.0 - b * b) / (4.0 * b)) * P{-chord.y, chord.x};
  m.radius = m.ccw ? r - d : r + d;
  if (!(m.radius > min_radius)) return std::nullopt;
  const P from_s = s - m.center;
  const P from_e = e - m.center;
  m.drawn_sweep = sweep_in_sense(from_s, from_e, m.ccw);
  m.start = m.center + m.radius * unit_or_zero(from_s);
  m.end = m.center + m.radius * unit_or_zero(from_e);
  return m;
}

// The finite one of two candidates nearest to m; on a tie the first, or the
// second when `tie_second`.
std::optional<P> nearest_candidate(P a, P b, P m, bool tie_second) {
  const bool fa = finite(a);
  const bool fb = finite(b);
  if (!fa && !fb) return std::nullopt;
  if (!fb) return a;
  if (!fa) return b;
  const double da = norm_sq(a - m);
  const double db = norm_sq(b - m);
  if (da < db) return a;
  if (db < da) return b;
  return tie_second ? b : a;
}

// The finite one of two candidates further along `t` from m when `past`,
// else the one further back.
std::optional<P> candidate_along(P a, P b, P m, P t, bool past) {
  const bool fa = finite(a);
  const bool fb = finite(b);
  if (!fa && !fb) return std::nullopt;
  if (!fb) return a;
  if (!fa) return b;
  const bool a_further = dot(a - m, t) >= dot(b - m, t);
  return a_further == past ? a : b;
}

// Unit direction of travel of a moved segment at one of its ends.
P direction_at(const MovedSegment& seg, P at) {
  if (!seg.arc) return unit_or_zero(seg.end - seg.start);
  const P r = at - seg.center;
  return unit_or_zero(seg.ccw ? P{-r.y, r.x} : P{r.y, -r.x});
}

// How the meeting point of two moved segments is picked among two candidates.
// At a corner, the nearer to the reference point is the corner. Where the
// two pieces join smoothly (same direction at the join) but moved by
// different distances, the two candidates lie symmetric about the reference
// point; the boundary then switches pieces past the join when the first piece
// moved further to its left (it stays inside the second until it crosses it)
// and before the join otherwise.
struct Choice {
  P m;
  bool smooth = false;
  P along{};          // direction of travel at the join, when smooth
  bool past = false;  // when smooth: take the candidate further along
  std::optional<P> pick(P a, P b, bool tie_second) const {
    return smooth ? candidate_along(a, b, m, along, past) : nearest_candidate(a, b, m, tie_second);
  }
};

std::optional<P> meet_lines(const MovedSegment& l1, const MovedSegment& l2) {
  const P g1 = unit_or_zero(l1.end - l1.start);
  const P g2 = unit_or_zero(l2.end - l2.start);
  const double cr = cross(g1, g2);
  if (!(std::abs(cr) > parallel_cross)) return std::nullopt;
  const double t = cross(l2.start - l1.start, g2) / cr;
  const P q = l1.start + t * g1;
  if (!finite(q)) return std::nullopt;
  return q;
}

std::optional<P> meet_circles(const MovedSegment& a1, const MovedSegment& a2, const Choice& choice) {
  const P w = a2.center - a1.center;
  const double v = std::sqrt(norm_sq(w));
  const double ra = a1.radius;
  const double rb = a2.radius;
  if (!(v > same_centre) || v > ra + rb || v < std::abs(ra - rb)) return std::nullopt;
  const double u = (ra * ra - rb * rb + v * v) / (2.0 * v);
  const double h = std::sqrt(std::max(ra * ra - u * u, 0.0));
  const P wu{w.x / v, w.y / v};
  const P foot = a1.center + u * wu;
  const P across{-wu.y, wu.x};
  return choice.pick(foot + h * across, foot - h * across, false);
}

std::optional<P> meet_line_circle(const MovedSegment& line, const MovedSegment& arc,
                                  const Choice& choice) {
  const P p = line.start;
  const P g = unit_or_zero(line.end - line.start);
  const P pc = p - arc.center;
  const double k = dot(g, pc);
  const double disc = k * k - norm_sq(pc) + arc.radius * arc.radius;
  if (disc < 0.0) return std::nullopt;
  const double root = std::sqrt(disc);
  return choice.pick(p - (k + root) * g, p - (k - root) * g, true);
}

// Step 4: where the two moved segments, as whole lines and circles, meet:
// the candidate the choice picks.
std::optional<P> meeting_point(const MovedSegment& first, const MovedSegment& second,
                               const Choice& choice) {
  if (!first.arc && !second.arc) return meet_lines(first, second);
  if (first.arc && second.arc) return meet_circles(first, second, choice);
  return first.arc ? meet_line_circle(second, first, choice)
                   : meet_line_circle(first, second, choice);
}

// Step 3: the corner between moved segment `before` (ending at a) and `after`
// (starting at s).
P join_point(const MovedSegment& before, const MovedSegment& after) {
  const P a = before.end;
  const P s = after.start;
  const P m{(a.x + s.x) / 2.0, (a.y + s.y) / 2.0};
  if (norm_sq(a - s) <= same_point_sq) return m;
  Choice choice{m};
  const P t1 = direction_at(before, a);
  const P t2 = direction_at(after, s);
  if (dot(t1, t2) > 0.0 && std::abs(cross(t1, t2)) <= parallel_cross) {
    choice.smooth = true;
    choice.along = t1;
    choice.past = before.distance > after.distance;
  }
  return meeting_point(before, after, choice).value_or(m);
}

P turned_about(P p, P centre, double angle) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  const P r = p - centre;
  return centre + P{r.x * c - r.y * s, r.x * s + r.y * c};
}

}  // namespace

std::optional<Pline> offset_pline_per_side(const Pline& pl, std::span<const double> distances) {
  const std::size_t n = kernel::pline_segment_count(pl);
  if (n == 0) return std::nullopt;

  std::vector<MovedSegment> moved;
  moved.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double d = i < distances.size() ? distances[i] : 0.0;
    const P end = kernel::vertex_point(pl.vertices[kernel::pline_segment_end(pl, i)]);
    std::optional<MovedSegment> m = move_segment(pl.vertices[i], end, d);
    if (!m) return std::nullopt;
    moved.push_back(*m);
  }

  std::vector<P> joins(n + 1);
  joins[0] = pl.closed ? join_point(moved[n - 1], moved[0]) : moved[0].start;
  for (std::size_t i = 1; i < n; ++i) joins[i] = join_point(moved[i - 1], moved[i]);
  joins[n] = pl.closed ? joins[0] : moved[n - 1].end;

  Pline out;
  out.closed = pl.closed;
  out.vertices.reserve(n + 2);
  for (std::size_t j = 0; j < n; ++j) {
    const MovedSegment& seg = moved[j];
    const P from = joins[j];
    const P to = joins[j + 1];
    if (seg.arc) {
      const double s = sweep_in_sense(from - seg.center, to - seg.center, seg.ccw);
      if (std::abs(s) > std::abs(seg.drawn_sweep) + std::numbers::pi / 2.0) return std::nullopt;
      if (std::abs(s) > half_turn_limit) {
        const double bulge = std::tan(s / 8.0);
        const P half = turned_about(from, seg.center, s / 2.0);
        out.vertices.push_back({from.x, from.y, bulge});
        out.vertices.push_back({half.x, half.y, bulge});
      } else {
        out.vertices.push_back({from.x, from.y, std::tan(s / 4.0)});
      }
    } else {
      if (dot(to - from, seg.end - seg.start) < 0.0) return std::nullopt;
      out.vertices.push_back({from.x, from.y, 0.0});
    }
  }
  if (!pl.closed) out.vertices.push_back({joins[n].x, joins[n].y, 0.0});
  return kernel::pline_remove_repeated(out, repeated_eps);
}

std::optional<Pline> offset_contour_by_bevels(const Part& part, const Contour& contour,
                                              double thickness, double z) {
  if (!contour.pline.closed) return std::nullopt;
  std::vector<double> distances(contour.pline.vertices.size(), 0.0);
  for (std::size_t i = 0; i < distances.size(); ++i) {
    const std::optional<Bevel> bevel =
        bevel_for_segment(part, contour.id, static_cast<std::uint32_t>(i));
    if (bevel) distances[i] = bevel_inset_at(bevel_profile(*bevel, thickness), thickness, z);
  }
  return offset_pline_per_side(contour.pline, distances);
}

}  // namespace torvane::geometry
