/*
 * Picks places to start cutting a closed loop, builds the lead-in and lead-out there, and measures
 * how near those leads come to obstacles. Candidates are gathered in order of preference, or one
 * is made from a given point, and both read the loop in its stored orientation. The lead builders
 * then flip the direction for a Climb cut, while the normal stays the same. The finished leads are
 * sampled into points, so clearances are distances from points rather than between exact curves.
 */
#include "cam/offset/start.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/order.hpp"
#include "cam/offset/measure.hpp"
#include "cam/offset/plane.hpp"
#include "cam/offset/walks.hpp"

namespace torvane::cam {

namespace {

using kernel::Pline;
using kernel::PlineVertex;

// A turn of 30° less one micro-radian.
constexpr double corner_turn = 0.5235977755982988;

// An exact test is enough for bisectors, because unit_or_zero returns exactly (0, 0) when there is
// no direction.
bool nonzero(P v) { return v.x != 0.0 || v.y != 0.0; }

P right_normal(P d) { return {d.y, -d.x}; }

// The loop's segments with their start vertex and end point.
struct LoopSegment {
  PlineVertex start;
  P end;
  bool is_arc() const {
    return !kernel::bulge_is_straight(start.bulge) &&
           squared_distance(kernel::vertex_point(start), end) > 1e-10;
  }
};

// Degenerate segments stay in the list, so an index here is also the polyline's segment index,
// which snap_start_point relies on.
std::vector<LoopSegment> loop_segments(const Pline& loop) {
  std::vector<LoopSegment> out;
  for (const auto& [a, b] : pline_segments(loop)) out.push_back({a, kernel::vertex_point(b)});
  return out;
}

P tangent_at_start(const LoopSegment& s) {
  return kernel::segment_tangent_at(s.start, s.end, kernel::vertex_point(s.start));
}
P tangent_at_end(const LoopSegment& s) { return kernel::segment_tangent_at(s.start, s.end, s.end); }

// The corner at the vertex that starts segment i: its turn and bisector.
struct VertexCorner {
  double turn = 0.0;
  P bisector;
};

VertexCorner corner_at(std::span<const LoopSegment> segs, std::size_t i) {
  const std::size_t n = segs.size();
  // The modulo makes the last segment arrive at vertex 0; the list must not be empty.
  const P t_in = tangent_at_end(segs[(i + n - 1) % n]);
  const P t_out = tangent_at_start(segs[i]);
  const double cross = t_in.x * t_out.y - t_in.y * t_out.x;
  const double dot = t_in.x * t_out.x + t_in.y * t_out.y;
  // Arriving along (1, 0) and leaving along (0, 1) gives cross 1, dot 0, a turn of π/2 and a
  // bisector of about (0.707, 0.707). Exactly opposite directions sum to zero, and candidate_along
  // then rejects the corner.
  return {std::fabs(std::atan2(cross, dot)), unit_or_zero(t_in + t_out)};
}

std::optional<StartCandidate> candidate_along(P at, P dir) {
  if (!nonzero(dir) || !nonzero(right_normal(dir))) return std::nullopt;
  return StartCandidate{at, dir, right_normal(dir)};
}

struct CornerCandidate {
  double turn = 0.0;
  StartCandidate start;
};

void sort_corners(std::vector<CornerCandidate>& corners) {
  base::stable_merge_sort(std::span<CornerCandidate>(corners),
                          [](const CornerCandidate& a, const CornerCandidate& b) {
                            // Turns are compared in whole steps of 1e-6 rad, so rounding noise
                            // between equal corners usually leaves a tie for position to settle.
                            // Rounding each value, unlike a tolerance on the difference, keeps the
                            // order transitive, as the sort needs.
                            const auto ta = base::total_cmp(std::round(a.turn / 1e-6), std::round(b.turn / 1e-6));
                            if (ta != 0) return ta > 0;
                            const auto ya = base::total_cmp(a.start.at.y, b.start.at.y);
                            if (ya != 0) return ya < 0;
                            return base::total_less(a.start.at.x, b.start.at.x);
                          });
}

// The three longest straight edges' middles, longest first, equal lengths
// in segment order.
void append_edge_middles(std::span<const LoopSegment> segs, std::vector<StartCandidate>& out) {
  struct Edge {
    double length;
    std::size_t index;
  };
  std::vector<Edge> edges;
  for (std::size_t i = 0; i < segs.size(); ++i) {
    if (!kernel::bulge_is_straight(segs[i].start.bulge)) continue;
    const P a = kernel::vertex_point(segs[i].start);
    const double len = std::sqrt(squared_distance(a, segs[i].end));
    // This also keeps the division by length below away from zero.
    if (len > 1e-5) edges.push_back({len, i});
  }
  base::stable_merge_sort(std::span<Edge>(edges), [](const Edge& a, const Edge& b) {
    const auto c = base::total_cmp(a.length, b.length);
    if (c != 0) return c > 0;
    return a.index < b.index;
  });
  for (std::size_t k = 0; k < edges.size() && k < 3; ++k) {
    const LoopSegment& s = segs[edges[k].index];
    const P a = kernel::vertex_point(s.start);
    const P dir = (1.0 / edges[k].length) * (s.end - a);
    out.push_back({0.5 * (a + s.end), dir, right_normal(dir)});
  }
}

// The lowest, highest, leftmost and rightmost points of the loop (a vertex
// with a usable bisector, or an arc's point on that side).
void append_extremes(std::span<const LoopSegment> segs, std::vector<StartCandidate>& out) {
  // The point with the smallest dot product with w wins: (0, 1) finds the lowest point, (0, -1)
  // the highest, (1, 0) the leftmost and (-1, 0) the rightmost.
  const P sides[] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}};
  for (const P w : sides) {
    std::optional<StartCandidate> best;
    double best_v = 0.0;
    auto offer = [&](const std::optional<StartCandidate>& c) {
      if (!c) return;
      const double v = w.x * c->at.x + w.y * c->at.y;
      // A later point must win by more than 1e-5, so among level points the first one offered
      // stays.
      if (!best || v < best_v - 1e-5) {
        best = c;
        best_v = v;
      }
    };
    for (std::size_t i = 0; i < segs.size(); ++i) {
      offer(candidate_along(kernel::vertex_point(segs[i].start), corner_at(segs, i).bisector));
      if (!segs[i].is_arc()) continue;
      const kernel::CenterRadius cr = kernel::arc_center_radius(segs[i].start, segs[i].end);
      // The full circle's outermost point on this side: centre (5, 5), radius 2 and w = (0, 1)
      // give (5, 3). It counts only if the arc itself passes within 1e-5 of it.
      const P m = cr.center - cr.radius * w;
      const P on = kernel::closest_point_on_segment(segs[i].start, segs[i].end, m);
      if (squared_distance(on, m) > 1e-10) continue;
      offer(candidate_along(m, kernel::segment_tangent_at(segs[i].start, segs[i].end, m)));
    }
    if (best) out.push_back(*best);
  }
}

}  // namespace

std::vector<StartCandidate> choose_start_points(const Pline& loop, double r) {
  const std::vector<LoopSegment> segs = loop_segments(loop);
  if (segs.empty()) return {};
  std::vector<CornerCandidate> corners;
  for (std::size_t i = 0; i < segs.size(); ++i) {
    const VertexCorner c = corner_at(segs, i);
    // The limit sits just under 30°, so a 30° corner computed a hair low still passes; a NaN turn
    // does not.
    if (!(c.turn >= corner_turn)) continue;
    if (auto s = candidate_along(kernel::vertex_point(segs[i].start), c.bisector))
      corners.push_back({c.turn, *s});
  }
  for (const LoopSegment& s : segs) {
    if (!s.is_arc()) continue;
    const double radius = kernel::arc_center_radius(s.start, s.end).radius;
    // A bulge is the tangent of a quarter of the sweep, so 1 is a half circle and about 0.414 a
    // quarter circle.
    const double sweep = 4.0 * std::atan(std::fabs(s.start.bulge));
    if (!(std::fabs(radius - r) <= 1e-5) || !(sweep >= corner_turn)) continue;
    const P mid = kernel::arc_midpoint(s.start, s.end);
    const P dir = kernel::segment_tangent_at(s.start, s.end, mid);
    corners.push_back({sweep, StartCandidate{mid, dir, right_normal(dir)}});
  }
  sort_corners(corners);

  std::vector<StartCandidate> all;
  // The order of appending is the preference, since the filter below keeps the earlier of two
  // close candidates. It measures against kept candidates only, so a dropped one cannot push out
  // others; 0.000625 is 0.025 squared.
  for (const CornerCandidate& c : corners) all.push_back(c.start);
  append_edge_middles(segs, all);
  append_extremes(segs, all);

  std::vector<StartCandidate> kept;
  for (const StartCandidate& c : all) {
    const bool far = std::all_of(kept.begin(), kept.end(), [&](const StartCandidate& k) {
      return squared_distance(k.at, c.at) > 0.000625;
    });
    if (far) kept.push_back(c);
  }
  return kept;
}

std::optional<StartCandidate> snap_start_point(const Pline& loop, P point) {
  const std::vector<LoopSegment> segs = loop_segments(loop);
  if (segs.empty()) return std::nullopt;
  const std::optional<kernel::ClosestPoint> near = kernel::pline_closest_point(loop, point);
  if (!near) return std::nullopt;
  const std::size_t k = std::min(near->segment, segs.size() - 1);
  const P q = near->point;
  const std::size_t n = segs.size();
  const P start_vertex = kernel::vertex_point(segs[k].start);
  std::optional<std::size_t> vertex_segment;  // the segment that the vertex starts
  // A point at the segment's end belongs to the next segment's corner; with four segments, the end
  // of segment 3 is the start of segment 0.
  if (squared_distance(q, start_vertex) <= 1e-10)
    vertex_segment = k;
  else if (squared_distance(q, segs[k].end) <= 1e-10)
    vertex_segment = (k + 1) % n;
  if (vertex_segment) {
    const P at = *vertex_segment == k ? start_vertex : segs[k].end;
    // Without a usable bisector the code falls through to the tangent at q.
    if (auto c = candidate_along(at, corner_at(segs, *vertex_segment).bisector)) return c;
  }
  const P dir = kernel::segment_tangent_at(segs[k].start, segs[k].end, q);
  return StartCandidate{q, dir, right_normal(dir)};
}

Pline loop_starting_at(const Pline& loop, P at) {
  return kernel::pline_starting_at(loop, at, 1e-5).value_or(loop);
}

// The lead's start is not part of the result, so callers must pass lead.start alongside it.
Seg lead_seg(const LeadPath& lead) {
  if (lead.is_arc) return Arc{lead.end, lead.center, lead.ccw};
  return Line{lead.end};
}

std::optional<LeadPath> build_lead_out(const Pline& loop, const Pline& cut_loop,
                                       const StartCandidate& start, const core::Lead& lead_out,
                                       const CutSettings& settings) {
  StartCandidate leave = start;
  if (settings.overcut_mm > 1e-5) {
    // The overcut is walked on the loop in cutting order, but its end is snapped onto the stored
    // loop. leave.dir therefore has the stored orientation, and the flip for Climb below applies
    // to it just as to start.dir.
    const std::vector<Seg> head =
        pline_head_segs(loop_starting_at(cut_loop, start.at), settings.overcut_mm);
    if (head.empty()) return std::nullopt;
    const std::optional<StartCandidate> snapped = snap_start_point(loop, seg_to(head.back()));
    if (!snapped) return std::nullopt;
    leave = *snapped;
  }
  const P o = settings.cut_direction == core::CutDirection::Climb ? -1.0 * leave.dir : leave.dir;
  const P n = leave.normal;
  LeadPath lead;
  lead.start = leave.at;
  if (lead_out.kind == core::LeadKind::Line) {
    lead.end = leave.at + lead_out.length_mm * n;
    return lead;
  }
  const double r = lead_out.radius_mm;
  lead.is_arc = true;
  lead.center = leave.at + r * n;
  lead.end = lead.center + r * o;
  // True when the centre lies left of the travel o. Leaving (0, 0) along o = (1, 0) with n = (0,
  // -1) and r = 2 gives centre (0, -2), end (2, -2) and a clockwise arc.
  lead.ccw = n.y * o.x > n.x * o.y;
  return lead;
}

std::optional<PlannedStart> leads_for_start(const Pline& loop, const Pline& cut_loop,
                                            const StartCandidate& start,
                                            const CutSettings& settings) {
  const P h = settings.cut_direction == core::CutDirection::Climb ? -1.0 * start.dir : start.dir;
  const P n = start.normal;
  PlannedStart planned;
  planned.start = start;
  LeadPath& in = planned.lead_in;
  in.end = start.at;
  if (settings.lead_in.kind == core::LeadKind::Line) {
    in.start = start.at + settings.lead_in.length_mm * n;
  } else {
    const double r = settings.lead_in.radius_mm;
    in.is_arc = true;
    in.center = start.at + r * n;
    // Stepping back against the cut makes the arc meet the loop along h: for h = (1, 0), n = (0,
    // -1), r = 2 and a start at (0, 0), it runs clockwise from (-2, -2).
    in.start = in.center - r * h;
    in.ccw = n.y * h.x > n.x * h.y;
  }
  if (settings.lead_out) {
    planned.lead_out = build_lead_out(loop, cut_loop, start, *settings.lead_out, settings);
    if (!planned.lead_out) return std::nullopt;
  }
  return planned;
}

PlannedStart centre_pierce_leads(P q, const StartCandidate& start, const CutSettings& settings) {
  const P h = settings.cut_direction == core::CutDirection::Climb ? -1.0 * start.dir : start.dir;
  PlannedStart planned;
  planned.start = start;
  LeadPath& in = planned.lead_in;
  in.start = q;
  in.end = start.at;
  if (settings.lead_in.kind == core::LeadKind::Arc) {
    const P d = q - start.at;
    in.is_arc = true;
    in.center = 0.5 * (q + start.at);
    // Picks the turn that arrives with the cut: with q at (0, 0), the start at (0, -5) and h = (1,
    // 0), d is (0, 5), and 5 > 0 makes it counter-clockwise.
    in.ccw = d.y * h.x > d.x * h.y;
  }
  return planned;
}

double lead_clearance(const LeadObstacles& obstacles, std::span<const P> points, double margin,
                      std::size_t* evaluations) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  if (points.empty()) return inf;
  // An inside-out box, so the first point sets all four sides; fmin and fmax pass over NaN
  // coordinates.
  kernel::Rect box{{inf, inf}, {-inf, -inf}};
  for (const P& p : points) {
    box.min.x = std::fmin(box.min.x, p.x);
    box.min.y = std::fmin(box.min.y, p.y);
    box.max.x = std::fmax(box.max.x, p.x);
    box.max.y = std::fmax(box.max.y, p.y);
  }
  auto in_reach = [&](const kernel::Rect& e) {
    // Whatever lies in boxes more than margin apart on either axis is farther away than margin.
    // Such boxes are skipped, so a result above margin may overstate the true distance and serves
    // only to show that margin is met.
    return e.min.x <= box.max.x + margin && e.max.x >= box.min.x - margin &&
           e.min.y <= box.max.y + margin && e.max.y >= box.min.y - margin;
  };
  double best = inf;
  if (obstacles.sheet) {
    const kernel::Rect& s = *obstacles.sheet;
    for (const P& p : points) {
      best = std::fmin(best, p.x - s.min.x);
      best = std::fmin(best, s.max.x - p.x);
      best = std::fmin(best, p.y - s.min.y);
      best = std::fmin(best, s.max.y - p.y);
    }
  }
  std::size_t measured = 0;
  for (const ContourBox& c : obstacles.contours) {
    if (c.pline == nullptr || !in_reach(c.extents)) continue;
    const Pline& pl = *c.pline;
    const std::size_t n = kernel::pline_segment_count(pl);
    for (std::size_t i = 0; i < n; ++i) {
      const PlineVertex& a = pl.vertices[i];
      const P b = kernel::vertex_point(pl.vertices[kernel::pline_segment_end(pl, i)]);
      kernel::Rect quick{kernel::vertex_point(a), kernel::vertex_point(a)};
      auto grow = [&](P p) {
        quick.min.x = std::fmin(quick.min.x, p.x);
        quick.min.y = std::fmin(quick.min.y, p.y);
        quick.max.x = std::fmax(quick.max.x, p.x);
        quick.max.y = std::fmax(quick.max.y, p.y);
      };
      grow(b);
      if (!kernel::bulge_is_straight(a.bulge)) {
        const P d = b - kernel::vertex_point(a);
        // sag is the arc's height over its chord, on the right of it for a positive bulge: from
        // (0, 0) to (4, 0) with bulge 1 it is (0, -2). Without it the box would be the flat
        // chord's, and a curve within reach could be skipped.
        const P sag = (a.bulge / 2.0) * P{d.y, -d.x};
        grow(kernel::vertex_point(a) + sag);
        grow(b + sag);
      }
      if (!in_reach(quick)) continue;
      for (const P& p : points) {
        const P on = kernel::closest_point_on_segment(a, b, p);
        best = std::fmin(best, std::hypot(p.x - on.x, p.y - on.y));
      }
      measured += points.size();
    }
  }
  // Adds to the caller's count, which must be set beforehand and can total several calls.
  if (evaluations) *evaluations += measured;
  return best;
}

double planned_start_clearance(const PlannedStart& start, const LeadObstacles& obstacles,
                               double margin) {
  const auto in = sample_segment(start.lead_in.start, lead_seg(start.lead_in), 0.05);
  double c = lead_clearance(obstacles, in, margin);
  if (start.lead_out) {
    const auto out = sample_segment(start.lead_out->start, lead_seg(*start.lead_out), 0.05);
    c = std::fmin(c, lead_clearance(obstacles, out, margin));
  }
  return c;
}

}  // namespace torvane::cam
