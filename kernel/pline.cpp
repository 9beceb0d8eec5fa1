/*
 * Turns bulges into arc geometry and builds the measurements, queries and edits of whole paths on
 * top of it. Functions on one segment take its start vertex, whose bulge shapes it, and its end
 * point; functions on a path walk the segments, wrapping to the first vertex when it is closed,
 * and sum or compare what each segment gives. Where a formula would divide by the bulge, nearly
 * all functions send magnitudes below 1e-8 down a separate line branch. Restarting a path at a
 * point chains several steps: the nearest-point search picks the segment, which is then split
 * there or snapped to one of its ends.
 */
#include "kernel/pline.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>
#include <numbers>

#include "base/order.hpp"
#include "kernel/arc_math.hpp"

namespace torvane::kernel {

using arc_math::cross;
using arc_math::dot;
using arc_math::norm_sq;

namespace {

// The comparison is strict and per axis, so the tolerance region is a square, not a circle, and a
// NaN coordinate is never near anything.
bool near_both(P a, P b, double eps) {
  return std::abs(a.x - b.x) < eps && std::abs(a.y - b.y) < eps;
}

}  // namespace

// --- building ---------------------------------------------------------------

Pline pline_from_points(std::span<const P> points, bool closed) {
  Pline pl;
  pl.closed = closed;
  pl.vertices.reserve(points.size());
  for (const P& p : points) pl.vertices.push_back({p.x, p.y, 0.0});
  return pl;
}

Pline pline_from_vertices(std::span<const PlineVertex> vertices, bool closed) {
  Pline pl;
  pl.closed = closed;
  pl.vertices.assign(vertices.begin(), vertices.end());
  return split_wide_arcs(std::move(pl));
}

// Only bulges that start a segment are looked at: the last one of an open polyline is ignored and
// copied as it is. One pass is enough, because halving the sweep of a finite bulge brings its
// magnitude down to 1 or less.
Pline split_wide_arcs(Pline pl) {
  const std::size_t n = pl.vertices.size();
  // Most polylines have nothing to split: hand the list back untouched.
  bool any = false;
  for (std::size_t k = 0; k < n && !any; ++k) {
    const bool starts = k + 1 < n || pl.closed;
    any = starts && std::abs(pl.vertices[k].bulge) > 1.0;
  }
  if (!any) return pl;

  Pline out;
  out.closed = pl.closed;
  out.vertices.reserve(n + 2);
  for (std::size_t k = 0; k < n; ++k) {
    const PlineVertex& v = pl.vertices[k];
    const bool starts = k + 1 < n || pl.closed;
    if (starts && std::abs(v.bulge) > 1.0) {
      const PlineVertex& e = pl.vertices[k + 1 < n ? k + 1 : 0];
      const double b = v.bulge;
      // Half the sweep means tan(atan(b) / 2), written here without trigonometry. For b = 2 this
      // is 2 / (2.236 + 1) = 0.618, and both halves carry it.
      const double h = b / (std::sqrt(b * b + 1.0) + 1.0);
      const double dx = e.x - v.x;
      const double dy = e.y - v.y;
      out.vertices.push_back({v.x, v.y, h});
      // The arc's midpoint lies b / 2 chord lengths to the right of the chord's middle, or to the
      // left for a negative bulge. From (0, 0) to (2, 0) with b = 2 it is (1, -2).
      out.vertices.push_back(
          {(v.x + e.x) / 2.0 + (b / 2.0) * dy, (v.y + e.y) / 2.0 - (b / 2.0) * dx, h});
    } else {
      out.vertices.push_back(v);
    }
  }
  return out;
}

std::vector<std::vector<P>> outlines_from_flat_coords(
    std::span<const std::vector<double>> lists) {
  std::vector<std::vector<P>> out;
  for (const auto& list : lists) {
    const std::size_t m = list.size() / 2;
    // A dropped list leaves no gap in the result, so output positions need not match input
    // positions.
    if (m < 3) continue;
    std::vector<P> pts;
    pts.reserve(m);
    for (std::size_t i = 0; i < m; ++i) pts.push_back({list[2 * i], list[2 * i + 1]});
    out.push_back(std::move(pts));
  }
  return out;
}

// --- segments ---------------------------------------------------------------

CenterRadius arc_center_radius(const PlineVertex& start, P end) {
  // The centre lies on the chord's perpendicular bisector, m chord lengths to the left of the
  // direction of travel; a negative m puts it on the right. From (0, 0) to (2, 0) with b = 0.5, k
  // is 0.5 and m is 0.375, so the centre is (1, 0.75) and the radius 2 * 1.25 * 0.5 = 1.25. At b =
  // 1, m is 0 and the centre is the chord's middle.
  const double b = start.bulge;
  const double dx = end.x - start.x;
  const double dy = end.y - start.y;
  const double k = 1.0 / (4.0 * b);
  const double m = (1.0 + b) * (1.0 - b) * k;
  CenterRadius cr;
  cr.center = {(start.x + end.x) / 2.0 - m * dy, (start.y + end.y) / 2.0 + m * dx};
  cr.radius = std::sqrt(dx * dx + dy * dy) * (b * b + 1.0) * std::abs(k);
  return cr;
}

P arc_midpoint(const PlineVertex& start, P end) {
  const double mx = (start.x + end.x) / 2.0;
  const double my = (start.y + end.y) / 2.0;
  if (bulge_is_straight(start.bulge)) return {mx, my};
  const double dx = end.x - start.x;
  const double dy = end.y - start.y;
  return {mx + (start.bulge / 2.0) * dy, my - (start.bulge / 2.0) * dx};
}

P segment_tangent_at(const PlineVertex& start, P end, P p) {
  const double b = start.bulge;
  const double dx = end.x - start.x;
  const double dy = end.y - start.y;
  P t;
  if (std::abs(b) < straight_bulge) {
    t = {dx, dy};
  } else {
    // This is the vector from the centre to p turned a quarter turn in the direction of travel,
    // with the centre's formula multiplied in. Its length is the distance from p to the centre, so
    // p need not lie exactly on the arc, and the scaling below makes it a unit vector. For b = 1
    // from (0, 0) to (2, 0), the start gives (0, -1): the arc sets off downwards.
    const double h = (1.0 + b) * (1.0 - b);
    const double l = 1.0 / (4.0 * std::abs(b));
    t.x = (dx * h - 2.0 * b * (2.0 * (p.y - start.y) - dy)) * l;
    t.y = (2.0 * b * (2.0 * (p.x - start.x) - dx) + dy * h) * l;
  }
  const double s = t.x * t.x + t.y * t.y;
  if (s > 0.0) {
    const double r = std::sqrt(s);
    return {t.x / r, t.y / r};
  }
  return {0.0, 0.0};
}

SegmentDistance point_segment_distance(P p, P a, P b) {
  const P d = b - a;
  const double g = d.x * d.x + d.y * d.y;
  P q = a;
  // With a and b equal there is no direction to project on, so q stays at a and the distance is
  // that to a.
  if (g > 0.0) {
    double t = dot(p - a, d) / g;
    t = std::clamp(t, 0.0, 1.0);
    q = a + t * d;
  }
  const double s = norm_sq(p - q);
  return {std::sqrt(s), s};
}

P closest_point_on_segment(const PlineVertex& start, P end, P q) {
  const P a = vertex_point(start);
  if (bulge_is_straight(start.bulge)) {
    const P d = end - a;
    const double g = norm_sq(d);
    // Written as a negation so that a NaN length also returns the start instead of reaching the
    // division.
    if (!(g > 0.0)) return a;
    const double t = std::clamp(dot(q - a, d) / g, 0.0, 1.0);
    return a + t * d;
  }
  const arc_math::Arc arc = arc_math::make_arc(a, end, start.bulge);
  // Near the centre the direction to q is undefined and len may be zero, so this must come before
  // the division by len.
  if (std::abs(q.x - arc.center.x) < 1e-5 && std::abs(q.y - arc.center.y) < 1e-5) return a;
  const P v = q - arc.center;
  const double len = std::sqrt(norm_sq(v));
  const P on_circle = arc.center + (arc.radius / len) * v;
  if (arc_math::circle_point_on_arc(arc, on_circle)) return on_circle;
  // The projection falls outside the sweep, so one of the ends is nearest; the start wins a tie.
  return norm_sq(q - a) <= norm_sq(q - end) ? a : end;
}

double segment_length(const PlineVertex& start, P end) {
  const double dx = end.x - start.x;
  const double dy = end.y - start.y;
  const double c = std::sqrt(dx * dx + dy * dy);
  const double b = start.bulge;
  // atan(b) / b would be 0 / 0 for a bulge of zero, so lines leave here. As a check of the formula
  // below, a half circle over a chord of 2 has b = 1 and gives 2 * 2 * 0.7854 = 3.1416.
  if (bulge_is_straight(b)) return c;
  // radius * |sweep| = c (1 + b^2) / (4 |b|) * 4 |atan b|
  return c * (1.0 + b * b) * (std::atan(std::abs(b)) / std::abs(b));
}

// --- whole polylines --------------------------------------------------------

double pline_signed_area(const Pline& pl) {
  // The area is the polygon of the chords plus a signed term for each arc. Two vertices are enough
  // when closed: the chord terms then cancel and the arcs alone give the area, as for a circle
  // made of two half circles.
  const std::size_t n = pl.vertices.size();
  if (!pl.closed || n < 2) return 0.0;
  // Shoelace about the first vertex keeps far-off coordinates accurate.
  const P o = vertex_point(pl.vertices[0]);
  double twice = 0.0;
  double arcs = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const PlineVertex& v = pl.vertices[i];
    const PlineVertex& w = pl.vertices[i + 1 < n ? i + 1 : 0];
    const P a = vertex_point(v) - o;
    const P b = vertex_point(w) - o;
    twice += cross(a, b);
    if (!bulge_is_straight(v.bulge)) {
      arcs += arc_math::segment_bulge_area(vertex_point(v), vertex_point(w), v.bulge);
    }
  }
  return 0.5 * twice + arcs;
}

double pline_length(const Pline& pl) {
  const std::size_t segs = pline_segment_count(pl);
  double sum = 0.0;
  for (std::size_t i = 0; i < segs; ++i) {
    sum += segment_length(pl.vertices[i], vertex_point(pl.vertices[pline_segment_end(pl, i)]));
  }
  return sum;
}

bool pline_is_sliver(const Pline& pl) {
  if (pl.vertices.size() < 2) return true;
  const double area = std::abs(pline_signed_area(pl));
  const double length = pline_length(pl);
  // A polyline whose measures overflow is no usable contour either.
  if (!std::isfinite(area) || !std::isfinite(length)) return true;
  // For a long strip the area is about half the length times the width, so the limit is a width of
  // about 0.025. A 100 by 0.02 rectangle has area 2 against a limit of 2.5005 and is a sliver; at
  // 100 by 0.03, area 3 against 2.50075, it is not. An open polyline has area 0, so any positive
  // length makes it one.
  return area < length * 0.025 * 0.5;
}

Rect segment_extents(const PlineVertex& start, P end) {
  // The box of the two ends is already exact for a line; for an arc it is only the starting point.
  // A half circle from (0, 0) to (2, 0) with bulge 1 starts with a box of no height, and its
  // lowest point (1, -1) then takes min.y to -1.
  Rect r{{std::min(start.x, end.x), std::min(start.y, end.y)},
         {std::max(start.x, end.x), std::max(start.y, end.y)}};
  if (bulge_is_straight(start.bulge)) return r;
  const arc_math::Arc arc = arc_math::make_arc(vertex_point(start), end, start.bulge);
  const P c = arc.center;
  const double rr = arc.radius;
  // An axis extreme of the circle widens the box when it lies on the arc.
  if (arc_math::circle_point_on_arc(arc, {c.x + rr, c.y})) r.max.x = std::max(r.max.x, c.x + rr);
  if (arc_math::circle_point_on_arc(arc, {c.x, c.y + rr})) r.max.y = std::max(r.max.y, c.y + rr);
  if (arc_math::circle_point_on_arc(arc, {c.x - rr, c.y})) r.min.x = std::min(r.min.x, c.x - rr);
  if (arc_math::circle_point_on_arc(arc, {c.x, c.y - rr})) r.min.y = std::min(r.min.y, c.y - rr);
  return r;
}

std::optional<Rect> pline_extents(const Pline& pl) {
  const std::size_t n = pl.vertices.size();
  if (n < 2) return std::nullopt;
  Rect r{{pl.vertices[0].x, pl.vertices[0].y}, {pl.vertices[0].x, pl.vertices[0].y}};
  for (std::size_t i = 1; i < n; ++i) {
    r.min.x = std::min(r.min.x, pl.vertices[i].x);
    r.min.y = std::min(r.min.y, pl.vertices[i].y);
    r.max.x = std::max(r.max.x, pl.vertices[i].x);
    r.max.y = std::max(r.max.y, pl.vertices[i].y);
  }
  const std::size_t segs = pline_segment_count(pl);
  for (std::size_t i = 0; i < segs; ++i) {
    // The vertices have already been counted and bound each line; only arcs can reach beyond them.
    if (bulge_is_straight(pl.vertices[i].bulge)) continue;
    const Rect s = segment_extents(pl.vertices[i], vertex_point(pl.vertices[pline_segment_end(pl, i)]));
    r.min.x = std::min(r.min.x, s.min.x);
    r.min.y = std::min(r.min.y, s.min.y);
    r.max.x = std::max(r.max.x, s.max.x);
    r.max.y = std::max(r.max.y, s.max.y);
  }
  return r;
}

void pline_invert(Pline& pl) {
  const std::size_t n = pl.vertices.size();
  if (n < 2) return;
  std::reverse(pl.vertices.begin(), pl.vertices.end());
  // Vertex i now starts the old segment that vertex i + 1 used to start.
  const double first = pl.vertices[0].bulge;
  for (std::size_t i = 0; i + 1 < n; ++i) pl.vertices[i].bulge = -pl.vertices[i + 1].bulge;
  // This bulge belongs to the closing segment, which joins the same two vertices after the
  // reversal; it was saved because the loop overwrites vertex 0. Closed vertices A, B, C with
  // bulges 1, 2, 3 become C, B, A with -2, -1, -3.
  pl.vertices[n - 1].bulge = -first;
}

Pline pline_remove_repeated(const Pline& pl, double eps) {
  Pline out;
  out.closed = pl.closed;
  out.vertices.reserve(pl.vertices.size());
  for (const PlineVertex& v : pl.vertices) {
    // The comparison is with the last vertex kept, not the last one read, so a run of tiny steps
    // cannot be swallowed whole. With eps 1 and x at 0, 0.6 and 1.2, the second is dropped and the
    // third kept.
    if (!out.vertices.empty() && near_both(vertex_point(out.vertices.back()), vertex_point(v), eps)) {
      // The segment between the two is empty; the one after starts here.
      out.vertices.back().bulge = v.bulge;
      continue;
    }
    out.vertices.push_back(v);
  }
  if (out.closed && out.vertices.size() > 1 &&
      near_both(vertex_point(out.vertices.back()), vertex_point(out.vertices.front()), eps)) {
    // The bulge of the empty closing segment goes with its vertex, and the segment before it now
    // ends at the first vertex.
    out.vertices.pop_back();
  }
  return out;
}

std::optional<ClosestPoint> pline_closest_point(const Pline& pl, P q) {
  const std::size_t n = pl.vertices.size();
  if (n == 0) return std::nullopt;
  if (n == 1) {
    const P v = vertex_point(pl.vertices[0]);
    return ClosestPoint{v, 0, std::sqrt(norm_sq(q - v))};
  }
  const std::size_t segs = pline_segment_count(pl);
  ClosestPoint best;
  double best_sq = std::numeric_limits<double>::infinity();
  bool found = false;
  for (std::size_t i = 0; i < segs; ++i) {
    const P end = vertex_point(pl.vertices[pline_segment_end(pl, i)]);
    const P c = closest_point_on_segment(pl.vertices[i], end, q);
    const double d = norm_sq(q - c);
    // The strict comparison keeps the earlier segment on a tie. A query nearest to vertex 0 of a
    // closed path therefore reports segment 0, not the closing one.
    if (!found || d < best_sq) {
      found = true;
      best_sq = d;
      best.point = c;
      best.segment = i;
    }
  }
  best.distance = std::sqrt(best_sq);
  return best;
}

int pline_winding_number(const Pline& pl, P q) {
  const std::size_t n = pl.vertices.size();
  if (!pl.closed || n < 2) return 0;
  // The query point is taken as nudged up by e and right by e^2: a vertex at
  // its height counts as below it, and a point on a chord's line lies on a
  // definite side. Chords and the arcs' circular segments then agree, so a
  // point on the chord of two half circles is counted once.
  int wn = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const PlineVertex& v = pl.vertices[i];
    const PlineVertex& w = pl.vertices[i + 1 < n ? i + 1 : 0];
    const P a = vertex_point(v);
    const P b = vertex_point(w);
    const P d = b - a;
    double side = cross(d, q - a);
    if (side == 0.0) side = d.x != 0.0 ? d.x : -d.y;
    // Each chord counts its lower end and not its upper one, so a path passing through a vertex at
    // the height of q is counted once. Upward chords with q on their left add a turn, downward
    // ones with q on their right take one away.
    if (a.y <= q.y) {
      if (b.y > q.y && side > 0.0) ++wn;
    } else {
      if (b.y <= q.y && side < 0.0) --wn;
    }
    if (bulge_is_straight(v.bulge)) continue;
    // The arc and its chord bound a circular segment, wound +1 for a
    // counter-clockwise arc: a point inside it gets that extra turn.
    if (side * v.bulge >= 0.0) continue;  // not on the arc's side of the chord
    // Inside the circle when the chord subtends at q more than the arc's
    // inscribed angle (pi - 2 atan|b|); written without the centre so that
    // near-straight arcs of huge radius stay exact.
    const P u = a - q;
    const P t = b - q;
    const double bb = std::abs(v.bulge);
    // With bulge 1 only the dot product is left, and it is negative inside the circle that has the
    // chord as diameter. For the chord (0, 0) to (2, 0) and q = (1, -0.5) the sum is 2 * -0.75 =
    // -1.5, so q is inside. A point exactly on the circle gives 0 and gets no extra turn.
    if (2.0 * bb * dot(u, t) + (1.0 - bb) * (1.0 + bb) * std::abs(cross(u, t)) < 0.0) {
      wn += v.bulge > 0.0 ? 1 : -1;
    }
  }
  return wn;
}

bool pline_contains_point(const Pline& pl, P q) { return pline_winding_number(pl, q) != 0; }

std::optional<Pline> pline_starting_at(const Pline& pl, std::size_t segment, P at,
                                       double pos_eps) {
  const std::size_t n = pl.vertices.size();
  if (!pl.closed || n < 2 || segment >= n) return std::nullopt;
  const std::size_t end_index = pline_segment_end(pl, segment);
  const PlineVertex& sv = pl.vertices[segment];
  const P a = vertex_point(sv);
  const P b = vertex_point(pl.vertices[end_index]);

  Pline out;
  out.closed = true;
  // Whole vertices are moved, so each bulge stays with the segment it starts and no bulge needs
  // recomputing.
  auto rotate_to = [&](std::size_t first) {
    out.vertices.reserve(n);
    out.vertices.insert(out.vertices.end(), pl.vertices.begin() + static_cast<std::ptrdiff_t>(first),
                        pl.vertices.end());
    out.vertices.insert(out.vertices.end(), pl.vertices.begin(),
                        pl.vertices.begin() + static_cast<std::ptrdiff_t>(first));
  };
  // Both ends are tried before any split, so that a point within tolerance of a vertex does not
  // create a tiny segment beside it.
  if (near_both(at, a, pos_eps)) {
    rotate_to(segment);
    return out;
  }
  if (near_both(at, b, pos_eps)) {
    rotate_to(end_index);
    return out;
  }

  // Split the segment at the point of it nearest to `at`.
  const P q = closest_point_on_segment(sv, b, at);
  double b1 = sv.bulge;
  double b2 = sv.bulge;
  if (!bulge_is_straight(sv.bulge)) {
    const arc_math::Arc arc = arc_math::make_arc(a, b, sv.bulge);
    const P u = a - arc.center;
    const P w = q - arc.center;
    // atan2 gives at most half a turn either way, so the angle is brought round to the sense of
    // the sweep. On a counter-clockwise arc of 270 degrees, a point 200 degrees along comes out as
    // -160, becomes 200, and leaves 70 for t2.
    double t1 = std::atan2(cross(u, w), dot(u, w));
    if (sv.bulge > 0.0 && t1 < 0.0) t1 += 2.0 * std::numbers::pi;
    if (sv.bulge < 0.0 && t1 > 0.0) t1 -= 2.0 * std::numbers::pi;
    const double t2 = arc.sweep - t1;
    b1 = std::tan(t1 / 4.0);
    b2 = std::tan(t2 / 4.0);
  }
  out.vertices.reserve(n + 1);
  // The new start carries the rest of the split segment, and the old start goes last with the part
  // that leads back to q. With 4 vertices and segment 1 the order is q, 2, 3, 0, 1.
  out.vertices.push_back({q.x, q.y, b2});
  for (std::size_t k = 1; k < n; ++k) out.vertices.push_back(pl.vertices[(segment + k) % n]);
  out.vertices.push_back({a.x, a.y, b1});
  return out;
}

std::optional<Pline> pline_starting_at(const Pline& pl, P at, double pos_eps) {
  const auto cp = pline_closest_point(pl, at);
  // Only a polyline without vertices stops here; an open one or a single vertex is turned down by
  // the call below.
  if (!cp) return std::nullopt;
  return pline_starting_at(pl, cp->segment, at, pos_eps);
}

std::vector<P> pline_points_within(const Pline& source, double max_deviation) {
  const Pline pl = pline_remove_repeated(source, 1e-5);
  std::vector<P> out;
  const std::size_t n = pl.vertices.size();
  out.reserve(n + n / 2);
  if (n == 0) return out;
  // Upper bound on the chords of one arc. It is also the count used when the allowed deviation is
  // zero or negative, where no chord angle can be worked out.
  constexpr std::size_t max_chords = 1u << 16;
  const std::size_t segs = pline_segment_count(pl);
  for (std::size_t i = 0; i < segs; ++i) {
    const PlineVertex& v = pl.vertices[i];
    const P a = vertex_point(v);
    out.push_back(a);
    if (bulge_is_straight(v.bulge)) continue;
    const P end = vertex_point(pl.vertices[pline_segment_end(pl, i)]);
    const arc_math::Arc arc = arc_math::make_arc(a, end, v.bulge);
    // A chord spanning angle phi strays r (1 - cos(phi / 2)) from the arc.
    const double ratio = max_deviation / arc.radius;
    std::size_t chords = max_chords;
    // When the deviation allowed is at least the radius, a chord may span a full half turn, so one
    // chord per half turn is enough.
    if (ratio >= 1.0) {
      chords = static_cast<std::size_t>(std::ceil(std::abs(arc.sweep) / std::numbers::pi));
    } else if (ratio > 0.0) {
      // With radius 10 and deviation 0.1 the ratio is 0.01 and phi about 0.283, so a half circle
      // needs 11.1, rounded up to 12 chords. For a tiny ratio phi can round to 0 and want become
      // infinite; the comparison below then keeps the cap, and the infinity is never converted to
      // an integer.
      const double phi = 2.0 * std::acos(1.0 - ratio);
      const double want = std::ceil(std::abs(arc.sweep) / phi);
      if (want < static_cast<double>(max_chords)) chords = static_cast<std::size_t>(want);
    }
    chords = std::max<std::size_t>(chords, 1);
    const P u = a - arc.center;
    // Only inner points are added here: the arc's end is output as the start of the next segment
    // or by the step after the loop. Each angle is taken from the arc's start, so rounding does
    // not build up along the arc.
    for (std::size_t k = 1; k < chords; ++k) {
      const double t = arc.sweep * static_cast<double>(k) / static_cast<double>(chords);
      const double c = std::cos(t);
      const double s = std::sin(t);
      out.push_back({arc.center.x + u.x * c - u.y * s, arc.center.y + u.x * s + u.y * c});
    }
  }
  // The last vertex of an open path starts no segment, and a single vertex has no segments at all,
  // so the loop has not output it.
  if (!pl.closed || n == 1) out.push_back(vertex_point(pl.vertices[n - 1]));
  return out;
}

// --- point sets -------------------------------------------------------------

std::vector<P> convex_hull_points(std::span<const P> points) {
  std::vector<P> pts;
  pts.reserve(points.size());
  for (const P& p : points) {
    // An infinite or NaN coordinate would make the turn test below meaningless, so such points are
    // left out before sorting.
    if (std::isfinite(p.x) && std::isfinite(p.y)) pts.push_back(p);
  }
  if (pts.size() <= 1) return pts;
  std::stable_sort(pts.begin(), pts.end(), [](const P& a, const P& b) {
    const auto cx = base::total_cmp(a.x, b.x);
    if (cx != 0) return cx < 0;
    return base::total_less(a.y, b.y);
  });
  if (pts.size() == 2) return pts;

  auto left_turn = [](P a, P c, P p) {
    // The test is strict, so a middle point on a straight line is not a left turn and gets popped.
    return (c.x - a.x) * (p.y - a.y) > (c.y - a.y) * (p.x - a.x);
  };
  std::vector<P> lower;
  std::vector<P> upper;
  lower.reserve(pts.size());
  upper.reserve(pts.size());
  // Going left to right builds the lower side and going back builds the upper one; both depend on
  // the sort by x, then y.
  for (const P& p : pts) {
    while (lower.size() >= 2 && !left_turn(lower[lower.size() - 2], lower.back(), p)) lower.pop_back();
    lower.push_back(p);
  }
  for (auto it = pts.rbegin(); it != pts.rend(); ++it) {
    while (upper.size() >= 2 && !left_turn(upper[upper.size() - 2], upper.back(), *it)) upper.pop_back();
    upper.push_back(*it);
  }
  // Each chain ends at the point where the other begins, so one copy is dropped from each. For the
  // unit square, (0, 0), (1, 0), (1, 1) and (1, 1), (0, 1), (0, 0) join to (0, 0), (1, 0), (1, 1),
  // (0, 1).
  lower.pop_back();
  upper.pop_back();
  lower.insert(lower.end(), upper.begin(), upper.end());
  return lower;
}

}  // namespace torvane::kernel
