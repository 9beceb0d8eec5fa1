/*
 * Finds the points and stretches that two line or arc segments share, and runs that test over the
 * segments of one polyline or two. Each segment becomes a Seg, intersect_prepared picks a routine
 * by the kinds of the pair, and the routine reports through a Collector that snaps, merges and
 * limits the results. The searches index the grown boxes of a SegTable, test the pairs whose boxes
 * meet and hand findings to an emit callback, which either gathers them or stops the search. eps
 * must be positive, since it is what filters out zero-length segments before the routines divide
 * by their length.
 */
#include "kernel/intersect.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kernel/arc_math.hpp"
#include "kernel/box_index.hpp"

namespace torvane::kernel {

using arc_math::cross;
using arc_math::dot;
using arc_math::norm_sq;

namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;

// One segment with its arc geometry worked out once.
struct Seg {
  P a;
  P b;
  bool arc = false;
  arc_math::Arc geom;
};

// geom is filled in only for a real arc, so read it only after checking arc.
Seg make_seg(const PlineVertex& s, P e) {
  Seg g;
  g.a = vertex_point(s);
  g.b = e;
  g.arc = !bulge_is_straight(s.bulge);
  if (g.arc) g.geom = arc_math::make_arc(g.a, e, s.bulge);
  return g;
}

// The test is made per axis, not on the length: with eps 1 a step of (0.9, 0.9) is degenerate
// although it is about 1.27 long.
bool is_degenerate(const Seg& g, double eps) {
  return std::abs(g.b.x - g.a.x) < eps && std::abs(g.b.y - g.a.y) < eps;
}

// closest_point_on_segment with the arc geometry already worked out.
P closest_on(const Seg& g, P q) {
  if (!g.arc) {
    const P d = g.b - g.a;
    const double len2 = norm_sq(d);
    if (!(len2 > 0.0)) return g.a;
    return g.a + std::clamp(dot(q - g.a, d) / len2, 0.0, 1.0) * d;
  }
  const P c = g.geom.center;
  // Seen from the centre, the whole circle is equally far and v has no usable direction, so the
  // start serves as the nearest point and the division below is avoided.
  if (std::abs(q.x - c.x) < 1e-5 && std::abs(q.y - c.y) < 1e-5) return g.a;
  const P v = q - c;
  const P on_circle = c + (g.geom.radius / std::sqrt(norm_sq(v))) * v;
  if (arc_math::circle_point_on_arc(g.geom, on_circle)) return on_circle;
  // The nearest point of the circle lies outside the sweep, which leaves the nearer end; a tie
  // goes to the start.
  return norm_sq(q - g.a) <= norm_sq(q - g.b) ? g.a : g.b;
}

double dist_sq_to(const Seg& g, P q) { return norm_sq(q - closest_on(g, q)); }

bool near(P p, P q, double eps) { return norm_sq(p - q) <= eps * eps; }

// Collects the points of one pair: snapped to segment ends, merged within
// eps, at most two.
struct Collector {
  const Seg& g1;
  const Seg& g2;
  double eps;
  SegmentIntersections& out;

  // The first match wins and the ends of g1 come first, so a vertex that the two segments hold
  // with slightly different coordinates is reported with those of g1.
  P snap(P x) const {
    for (P e : {g1.a, g1.b, g2.a, g2.b}) {
      if (near(x, e, eps)) return e;
    }
    return x;
  }

  bool known(P x) const {
    for (std::size_t i = 0; i < out.point_count; ++i) {
      if (near(out.points[i], x, eps)) return true;
    }
    for (std::size_t i = 0; i < out.overlap_count; ++i) {
      if (near(out.overlaps[i].start, x, eps) || near(out.overlaps[i].end, x, eps)) return true;
    }
    return false;
  }

  void add_point(P x) {
    x = snap(x);
    // With both slots taken, later points are dropped. The routines for arcs therefore try their
    // computed crossings before the segment ends.
    if (out.point_count == 2 || known(x)) return;
    out.points[out.point_count++] = x;
  }

  // A candidate counts when it lies within eps of both segments.
  void try_candidate(P x) {
    const double e2 = eps * eps;
    if (dist_sq_to(g1, x) <= e2 && dist_sq_to(g2, x) <= e2) add_point(x);
  }

  // Finds contacts that the crossing formulas miss, such as an end that stops just short of the
  // other segment. Ends that were already found are filtered out by add_point.
  void try_end_points() {
    const double e2 = eps * eps;
    if (dist_sq_to(g2, g1.a) <= e2) add_point(g1.a);
    if (dist_sq_to(g2, g1.b) <= e2) add_point(g1.b);
    if (dist_sq_to(g1, g2.a) <= e2) add_point(g2.a);
    if (dist_sq_to(g1, g2.b) <= e2) add_point(g2.b);
  }

  void add_overlap(P start, P end) {
    start = snap(start);
    end = snap(end);
    for (std::size_t i = 0; i < out.overlap_count; ++i) {
      if (near(out.overlaps[i].start, start, eps) && near(out.overlaps[i].end, end, eps)) return;
    }
    // Start and end are compared in order, so the same stretch given in reverse would count as a
    // second one; callers pass both in the direction of g1.
    if (out.overlap_count < 2) out.overlaps[out.overlap_count++] = {start, end};
  }

  // Orders the points along the first segment: distance from its start grows
  // along a line and along an arc of up to half a turn.
  void finish() {
    if (out.point_count == 2 && norm_sq(out.points[1] - g1.a) < norm_sq(out.points[0] - g1.a)) {
      std::swap(out.points[0], out.points[1]);
    }
    // Drop points that an overlap found later covers at its ends.
    std::size_t k = 0;
    for (std::size_t i = 0; i < out.point_count; ++i) {
      bool covered = false;
      for (std::size_t j = 0; j < out.overlap_count; ++j) {
        covered = covered || near(out.overlaps[j].start, out.points[i], eps) ||
                  near(out.overlaps[j].end, out.points[i], eps);
      }
      if (!covered) out.points[k++] = out.points[i];
    }
    out.point_count = static_cast<std::uint8_t>(k);
  }
};

void line_line(Collector& c) {
  const Seg& p = c.g1;
  const Seg& q = c.g2;
  const double eps = c.eps;
  const P u = p.b - p.a;
  const P v = q.b - q.a;
  const double lu2 = norm_sq(u);
  const double lv2 = norm_sq(v);
  const double lu = std::sqrt(lu2);
  const double lv = std::sqrt(lv2);

  // cross(u, w) is lu times the distance of w from the line through p, so comparing with eps * lu
  // compares that distance with eps without a division.
  const bool q_on_p_line =
      std::abs(cross(u, q.a - p.a)) <= eps * lu && std::abs(cross(u, q.b - p.a)) <= eps * lu;
  const bool p_on_q_line =
      std::abs(cross(v, p.a - q.a)) <= eps * lv && std::abs(cross(v, p.b - q.a)) <= eps * lv;
  // One of the tests is enough: a short segment can lie within eps of a long one's line while the
  // long one's far ends stray from the short one's line.
  if (q_on_p_line || p_on_q_line) {
    // Collinear: the common stretch of the two parameter ranges along p.
    const double t0 = dot(q.a - p.a, u) / lu2;
    const double t1 = dot(q.b - p.a, u) / lu2;
    // For p from (0,0) to (10,0) and q from (12,0) to (4,0), t0 is 1.2 and t1 is 0.4. That gives
    // lo 0.4, hi 1 and len 6, and the overlap runs from q.b to p.b, along p although q points the
    // other way.
    const bool q_forward = t0 <= t1;
    const double lo = std::max(0.0, std::min(t0, t1));
    const double hi = std::min(1.0, std::max(t0, t1));
    const double len = (hi - lo) * lu;
    // A negative len is the gap between the two ranges; a gap of up to eps still counts as a touch
    // and goes on to add_point.
    if (len < -eps) return;
    // The bounds are taken from the segments' own ends and not computed from lo and hi, so they
    // carry no rounding error.
    const P from = lo == 0.0 ? p.a : (q_forward ? q.a : q.b);
    const P to = hi == 1.0 ? p.b : (q_forward ? q.b : q.a);
    if (len <= eps) {
      c.add_point(from);
    } else {
      c.add_overlap(from, to);
    }
    return;
  }
  const double denom = cross(u, v);
  // Exact zero is tested only to avoid the division. Nearly parallel lines get huge or imprecise t
  // and s, and when these fall outside 0 to 1 the end points decide.
  if (denom != 0.0) {
    const P w = q.a - p.a;
    const double t = cross(w, v) / denom;
    const double s = cross(w, u) / denom;
    if (t >= 0.0 && t <= 1.0 && s >= 0.0 && s <= 1.0) {
      c.add_point(p.a + t * u);
      return;
    }
  }
  c.try_end_points();
}

// A line against an arc, either of them the collector's first segment.
void line_arc(Collector& c, const Seg& line, const Seg& arc) {
  const P u = line.b - line.a;
  const double lu2 = norm_sq(u);
  const double lu = std::sqrt(lu2);
  const P center = arc.geom.center;
  const double r = arc.geom.radius;
  const double tf = dot(center - line.a, u) / lu2;
  const P foot = line.a + tf * u;
  const double dist = std::abs(cross(u, center - line.a)) / lu;
  // A line within eps of tangency gives a single candidate at the foot of the perpendicular, where
  // the two crossings would nearly coincide or not exist.
  if (std::abs(dist - r) <= c.eps) {
    c.try_candidate(foot);
  } else if (dist < r) {
    // Half the chord, as a fraction of the line's length. With r 5 and dist 3 the half chord is
    // sqrt(2 * 8) = 4; the factored form keeps precision when dist is close to r. The candidates
    // may lie beyond the line or the arc, which try_candidate checks.
    const double w = std::sqrt((r - dist) * (r + dist)) / lu;
    c.try_candidate(foot - w * u);
    c.try_candidate(foot + w * u);
  }
  c.try_end_points();
}

double angle_of(P center, P p) { return std::atan2(p.y - center.y, p.x - center.x); }

// Two arcs on one circle: the common stretches of their angle ranges.
void concentric_arcs(Collector& c) {
  const Seg& g1 = c.g1;
  const Seg& g2 = c.g2;
  const P center = g1.geom.center;
  const double r = g1.geom.radius;
  // Gives the range in counterclockwise order whichever way the arc runs. A clockwise quarter
  // about the origin from (0,1) to (1,0) starts at its end b, so lo is 0 and hi is pi/2.
  auto range = [&center](const Seg& g, double& lo, double& hi) {
    lo = angle_of(center, g.geom.bulge > 0.0 ? g.a : g.b);
    hi = lo + std::abs(g.geom.sweep);
  };
  double lo1, hi1, lo2, hi2;
  range(g1, lo1, hi1);
  range(g2, lo2, hi2);
  auto at = [&](double t) { return P{center.x + r * std::cos(t), center.y + r * std::sin(t)}; };
  // atan2 starts each range between -pi and pi, so equal directions can differ by a full turn. The
  // ranges 3 to 4 and -3 to -2 meet only once the second is shifted to about 3.28 to 4.28, giving
  // the stretch from 3.28 to 4. Two arcs can share two stretches, found at different shifts.
  for (int k = -1; k <= 1; ++k) {
    const double shift = two_pi * k;
    const double lo = std::max(lo1, lo2 + shift);
    const double hi = std::min(hi1, hi2 + shift);
    const double len = (hi - lo) * r;
    if (len < -c.eps) continue;
    if (len <= c.eps) {
      // Arcs that merely touch end to end, or miss by up to eps, share one point, taken midway and
      // then snapped to an end.
      c.add_point(at((lo + hi) / 2.0));
    } else if (g1.geom.bulge > 0.0) {
      c.add_overlap(at(lo), at(hi));
    } else {
      // A clockwise first arc travels from hi to lo, and overlaps are given in its direction.
      c.add_overlap(at(hi), at(lo));
    }
  }
}

void arc_arc(Collector& c) {
  const arc_math::Arc& a1 = c.g1.geom;
  const arc_math::Arc& a2 = c.g2.geom;
  const P dc = a2.center - a1.center;
  const double d = std::sqrt(norm_sq(dc));
  if (d <= c.eps && std::abs(a1.radius - a2.radius) <= c.eps) {
    concentric_arcs(c);
    return;
  }
  const double r1 = a1.radius;
  const double r2 = a2.radius;
  // The circles meet only when d lies between the difference and the sum of the radii; eps widens
  // both limits to admit near tangency. d > 0 protects the divisions by d below.
  if (d > 0.0 && d <= r1 + r2 + c.eps && d >= std::abs(r1 - r2) - c.eps) {
    // a is the distance from the first centre to the chord through the crossings, and h is half
    // that chord. With both radii 5 and d 8, a is 4 and h is 3. When the circles just fail to
    // meet, h2 is negative and h becomes 0, which leaves the single candidate m.
    const double a = (d * d + r1 * r1 - r2 * r2) / (2.0 * d);
    const double h2 = (r1 - a) * (r1 + a);
    const double h = h2 > 0.0 ? std::sqrt(h2) : 0.0;
    const P m = a1.center + (a / d) * dc;
    const P perp{-dc.y / d, dc.x / d};
    if (h <= c.eps / 2.0) {
      c.try_candidate(m);
    } else {
      c.try_candidate(m + h * perp);
      c.try_candidate(m - h * perp);
    }
  }
  c.try_end_points();
}

SegmentIntersections intersect_prepared(const Seg& g1, const Seg& g2, double eps) {
  SegmentIntersections out;
  Collector c{g1, g2, eps, out};
  const bool d1 = is_degenerate(g1, eps);
  const bool d2 = is_degenerate(g2, eps);
  // Points are handled first because the routines below divide by lengths. At most one point
  // results, so finish has nothing to order.
  if (d1 || d2) {
    // A segment shorter than eps is a point.
    if (d1 && d2) {
      if (near(g1.a, g2.a, eps)) c.add_point(g1.a);
    } else if (d1) {
      if (dist_sq_to(g2, g1.a) <= eps * eps) c.add_point(g1.a);
    } else if (dist_sq_to(g1, g2.a) <= eps * eps) {
      c.add_point(g2.a);
    }
    return out;
  }
  if (!g1.arc && !g2.arc) {
    line_line(c);
  } else if (!g1.arc) {
    line_arc(c, g1, g2);
  } else if (!g2.arc) {
    line_arc(c, g2, g1);
  } else {
    arc_arc(c);
  }
  c.finish();
  return out;
}

// Box of a prepared segment, grown by d.
Rect seg_box(const Seg& g, double d) {
  Rect r{{std::min(g.a.x, g.b.x), std::min(g.a.y, g.b.y)}, {std::max(g.a.x, g.b.x), std::max(g.a.y, g.b.y)}};
  // The ends alone do not bound an arc that passes a topmost, lowest or side point of its circle.
  // A counterclockwise half circle from (1,0) to (-1,0) about the origin has both ends at y 0, but
  // (0,1) is on it, so max.y becomes 1.
  if (g.arc) {
    const P c = g.geom.center;
    const double rr = g.geom.radius;
    if (arc_math::circle_point_on_arc(g.geom, {c.x + rr, c.y})) r.max.x = std::max(r.max.x, c.x + rr);
    if (arc_math::circle_point_on_arc(g.geom, {c.x, c.y + rr})) r.max.y = std::max(r.max.y, c.y + rr);
    if (arc_math::circle_point_on_arc(g.geom, {c.x - rr, c.y})) r.min.x = std::min(r.min.x, c.x - rr);
    if (arc_math::circle_point_on_arc(g.geom, {c.x, c.y - rr})) r.min.y = std::min(r.min.y, c.y - rr);
  }
  return {{r.min.x - d, r.min.y - d}, {r.max.x + d, r.max.y + d}};
}

// Segments of a polyline prepared for a search: the segments, which of them
// are shorter than eps, and the grown boxes of the others.
struct SegTable {
  // segs and degenerate have one element per polyline segment, so their index is the segment
  // number. entries leaves out the degenerate ones, so there the number must be read from value.
  std::vector<Seg> segs;
  std::vector<char> degenerate;
  std::vector<BoxEntry> entries;
};

SegTable seg_table(const Pline& pl, double eps) {
  SegTable t;
  const std::size_t n = pline_segment_count(pl);
  t.segs.reserve(n);
  t.degenerate.reserve(n);
  t.entries.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const P e = vertex_point(pl.vertices[pline_segment_end(pl, i)]);
    t.segs.push_back(make_seg(pl.vertices[i], e));
    const bool deg = is_degenerate(t.segs.back(), eps);
    t.degenerate.push_back(deg ? 1 : 0);
    // A point within eps of two segments lies in both grown boxes, so a search by boxes that meet
    // cannot miss the pair.
    if (!deg) t.entries.push_back({seg_box(t.segs.back(), eps), static_cast<std::uint32_t>(i)});
  }
  return t;
}

// Walks every meeting pair; `emit` returns false to stop. Returns false when
// stopped.
template <class Emit>
bool self_search(const Pline& pl, double eps, Emit&& emit) {
  const SegTable t = seg_table(pl, eps);
  const std::size_t n = t.segs.size();
  if (n < 2) return true;
  // The next segment of real length after each one (wrapping when closed),
  // so that the joint over a repeated vertex counts as a joint.
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  std::vector<std::size_t> next(n, none);
  std::size_t upcoming = none;
  // Walks backwards, recording upcoming before i can replace it. For a closed path the extra first
  // lap finds what follows the last segment: with three segments and segment 1 degenerate, next[0]
  // is 2 and next[2] is 0. In an open path the last segment keeps none.
  for (std::size_t k = pl.closed ? 2 * n : n; k-- > 0;) {
    const std::size_t i = k % n;
    if (k < n) next[i] = upcoming;
    if (!t.degenerate[i]) upcoming = i;
  }
  const BoxIndex index(t.entries);
  std::vector<std::uint32_t> hits;
  for (const BoxEntry& e : t.entries) {
    const std::size_t i = e.value;
    hits.clear();
    index.query(e.box, hits);
    // The index returns hits in its own order; sorting them, with entries already ascending,
    // yields results ordered by segment pair.
    std::sort(hits.begin(), hits.end());
    for (std::uint32_t j : hits) {
      // Skips the segment itself and pairs seen from the other side, so a pair is tested once with
      // the lower number first.
      if (j <= i) continue;
      SegmentIntersections r = intersect_prepared(t.segs[i], t.segs[j], eps);
      if (r.empty()) continue;
      const bool i_then_j = next[i] == j;
      const bool j_then_i = next[j] == i;
      // The joints where one of the two ends and the other begins.
      auto at_joint = [&](P x) {
        // Both ends are checked because skipped short segments may lie between them, leaving the
        // two slightly apart. In a closed path of two segments both conditions hold, and both
        // joints are excused.
        return (i_then_j && (near(x, t.segs[i].b, eps) || near(x, t.segs[j].a, eps))) ||
               (j_then_i && (near(x, t.segs[j].b, eps) || near(x, t.segs[i].a, eps)));
      };
      for (std::size_t k = 0; k < r.point_count; ++k) {
        if (at_joint(r.points[k])) continue;
        if (!emit(i, static_cast<std::size_t>(j), &r.points[k], nullptr)) return false;
      }
      // Overlaps are not excused at joints: a segment that folds back along its neighbour shares
      // more than the vertex.
      for (std::size_t k = 0; k < r.overlap_count; ++k) {
        if (!emit(i, static_cast<std::size_t>(j), nullptr, &r.overlaps[k])) return false;
      }
    }
  }
  return true;
}

// Indexes b and walks the segments of a, so findings come ordered by a's segment and then b's. No
// joints are excused here: polylines that share just an end point do meet.
template <class Emit>
bool pair_search(const Pline& a, const Pline& b, double eps, Emit&& emit) {
  const SegTable ta = seg_table(a, eps);
  const SegTable tb = seg_table(b, eps);
  if (ta.entries.empty() || tb.entries.empty()) return true;
  const BoxIndex index(tb.entries);
  std::vector<std::uint32_t> hits;
  for (const BoxEntry& e : ta.entries) {
    const std::size_t i = e.value;
    hits.clear();
    index.query(e.box, hits);
    std::sort(hits.begin(), hits.end());
    for (std::uint32_t j : hits) {
      SegmentIntersections r = intersect_prepared(ta.segs[i], tb.segs[j], eps);
      for (std::size_t k = 0; k < r.point_count; ++k) {
        if (!emit(i, static_cast<std::size_t>(j), &r.points[k], nullptr)) return false;
      }
      for (std::size_t k = 0; k < r.overlap_count; ++k) {
        if (!emit(i, static_cast<std::size_t>(j), nullptr, &r.overlaps[k])) return false;
      }
    }
  }
  return true;
}

// Receives either a point or an overlap, with the other pointer null, and returns true so that the
// search runs to its end.
struct Gather {
  PlineIntersections& out;
  bool operator()(std::size_t i, std::size_t j, const P* p, const SegmentOverlap* o) const {
    if (p != nullptr) out.points.push_back({i, j, *p});
    if (o != nullptr) out.overlaps.push_back({i, j, o->start, o->end});
    return true;
  }
};

}  // namespace

SegmentIntersections intersect_segments(const PlineVertex& s1, P e1, const PlineVertex& s2, P e2,
                                        double eps) {
  return intersect_prepared(make_seg(s1, e1), make_seg(s2, e2), eps);
}

PlineIntersections pline_self_intersections(const Pline& pl, double eps) {
  PlineIntersections out;
  self_search(pl, eps, Gather{out});
  return out;
}

bool pline_has_self_intersection(const Pline& pl, double eps) {
  // Refusing the first finding ends the search, so self_search returns false exactly when there is
  // one.
  return !self_search(pl, eps, [](std::size_t, std::size_t, const P*, const SegmentOverlap*) {
    return false;
  });
}

PlineIntersections pline_intersections(const Pline& a, const Pline& b, double eps) {
  PlineIntersections out;
  pair_search(a, b, eps, Gather{out});
  return out;
}

bool plines_intersect(const Pline& a, const Pline& b, double eps) {
  return !pair_search(a, b, eps, [](std::size_t, std::size_t, const P*, const SegmentOverlap*) {
    return false;
  });
}

}  // namespace torvane::kernel
