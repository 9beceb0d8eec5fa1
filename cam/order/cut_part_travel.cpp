#include "cam/order/cut_part_travel.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "cam/offset/plane.hpp"
#include "cam/plan/stats.hpp"
#include "kernel/arc_math.hpp"

namespace torvane::cam {

namespace {

// How closely a hollow outline's arcs are followed when its own corners are
// sought for a way round; those corners stand this much further out.
constexpr double travel_flatten_mm = 0.05;
// Sides of the polygon that bounds a part: its corners are the ways round.
constexpr int bounding_sides = 24;
// Outlines with more convex corners than this go round by the bounding
// polygon only.
constexpr std::size_t most_ring_corners = 300;
// Rounds of taking in the parts that block the way found so far, and the
// most parts a way round is looked for among (each brings its corners, and
// the search tries every pair); beyond them the rapid is split in two at a
// free point near its middle, each half searched alone, at most this many
// times over.
constexpr int most_rounds = 6;
constexpr std::size_t most_parts_round = 48;
constexpr int most_splits = 5;
// How far from the middle of a long rapid a free point to split it at is
// sought, doubling from the first.
constexpr double split_reach_mm = 25.0;
constexpr int split_reach_steps = 5;
// How far a move may run inside a slug that holds an end of it, on its way
// out: a hole's cut ends on its lead-out, inside the slug.
constexpr double most_inside_mm = 10.0;
// What a way round may lack of its clearance, for rounding: a leg along a
// bounding polygon's side stands exactly the clearance off it.
constexpr double keep_slack_mm = 1e-4;
// The outlines' own corners are tried among this many parts at most.
constexpr std::size_t most_parts_hollow = 8;
// A point this close to an outline (squared, mm²) is on it, not inside.
constexpr double on_edge_mm2 = 1e-12;

double cross(P a, P b) { return a.x * b.y - a.y * b.x; }
double dot(P a, P b) { return a.x * b.x + a.y * b.y; }
double length(P a) { return std::sqrt(dot(a, a)); }

// The bounding polygon's side normals, the same for every part.
const std::array<P, bounding_sides>& side_normals() {
  static const std::array<P, bounding_sides> normals = [] {
    std::array<P, bounding_sides> n{};
    for (int k = 0; k < bounding_sides; ++k) {
      const double a = 2.0 * std::numbers::pi * k / bounding_sides;
      n[static_cast<std::size_t>(k)] = {std::cos(a), std::sin(a)};
    }
    return n;
  }();
  return normals;
}

// The part of segment a-b (as parameters 0..1) inside the box; false when
// none of it is.
bool segment_meets_box(P a, P b, const kernel::Rect& box) {
  double t0 = 0.0, t1 = 1.0;
  const P d = b - a;
  auto clip = [&](double p, double q) {
    if (p == 0.0) return q >= 0.0;
    const double r = q / p;
    if (p < 0.0) {
      if (r > t1) return false;
      t0 = std::max(t0, r);
    } else {
      if (r < t0) return false;
      t1 = std::min(t1, r);
    }
    return true;
  };
  return clip(-d.x, a.x - box.min.x) && clip(d.x, box.max.x - a.x) && clip(-d.y, a.y - box.min.y) &&
         clip(d.y, box.max.y - a.y) && t0 <= t1;
}

kernel::Rect segment_box(P a, P b) {
  return {{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x), std::max(a.y, b.y)}};
}

// The point of segment a-b nearest to q.
P nearest_on_line(P q, P a, P b) {
  const P e = b - a;
  const double len2 = dot(e, e);
  const double t = len2 > 0.0 ? std::clamp(dot(q - a, e) / len2, 0.0, 1.0) : 0.0;
  return a + t * e;
}

// Squared distance from q to the segment a-b.
double line_distance2(P q, P a, P b) {
  const P d = q - nearest_on_line(q, a, b);
  return dot(d, d);
}

// True when segments a-b and c-d meet.
bool lines_meet(P a, P b, P c, P d) {
  const double d1 = cross(b - a, c - a), d2 = cross(b - a, d - a);
  const double d3 = cross(d - c, a - c), d4 = cross(d - c, b - c);
  if (((d1 > 0.0 && d2 < 0.0) || (d1 < 0.0 && d2 > 0.0)) && ((d3 > 0.0 && d4 < 0.0) || (d3 < 0.0 && d4 > 0.0)))
    return true;
  return (d1 == 0.0 && line_distance2(c, a, b) == 0.0) || (d2 == 0.0 && line_distance2(d, a, b) == 0.0) ||
         (d3 == 0.0 && line_distance2(a, c, d) == 0.0) || (d4 == 0.0 && line_distance2(b, c, d) == 0.0);
}

kernel::Rect grown(kernel::Rect r, double by) {
  return {{r.min.x - by, r.min.y - by}, {r.max.x + by, r.max.y + by}};
}

}  // namespace

CutPartMap::CutPartMap(double clearance_mm, double wide_mm) {
  if (wide_mm > clearance_mm) clearances_.push_back(wide_mm);
  clearances_.push_back(clearance_mm);
}

void CutPartMap::add(const kernel::Pline& outline, std::size_t tag, bool slug) {
  Part part;
  part.tag = tag;
  part.slug = slug;
  part.outline = kernel::pline_remove_repeated(outline, 1e-9);
  if (!part.outline.closed || part.outline.vertices.size() < 2) return;
  const double area = kernel::pline_signed_area(part.outline);
  if (!(std::fabs(area) > 0.0)) return;
  if (area < 0.0) kernel::pline_invert(part.outline);
  const std::vector<kernel::PlineVertex>& vs = part.outline.vertices;
  const std::size_t n = vs.size();
  for (std::size_t i = 0; i < n; ++i) {
    const kernel::PlineVertex& v = vs[i];
    const P a = kernel::vertex_point(v), b = kernel::vertex_point(vs[(i + 1) % n]);
    Edge e{a, b};
    if (!kernel::bulge_is_straight(v.bulge)) {
      const kernel::arc_math::Arc arc = kernel::arc_math::make_arc(a, b, v.bulge);
      e.arc = true;
      e.bulge = v.bulge;
      e.center = arc.center;
      e.radius = arc.radius;
    }
    part.edges.push_back(e);
  }
  // The bounding polygon: how far the outline reaches along each normal, an
  // arc's outermost point included where the arc passes it.
  const auto& normals = side_normals();
  for (std::size_t k = 0; k < normals.size(); ++k) {
    const P nk = normals[k];
    double far = -std::numeric_limits<double>::infinity();
    for (const Edge& e : part.edges) {
      far = std::max(far, dot(e.a, nk));
      if (e.arc && on_arc(e, e.center + e.radius * nk)) far = std::max(far, dot(e.center, nk) + e.radius);
    }
    part.reach[k] = far + 1e-9;
  }
  for (const double c : clearances_) part.corners.push_back(bounding_corners(part, c));
  const std::vector<P> tight = bounding_corners(part, 0.0);
  part.box = {tight.front(), tight.front()};
  for (const P& c : tight) {
    part.box.min = {std::min(part.box.min.x, c.x), std::min(part.box.min.y, c.y)};
    part.box.max = {std::max(part.box.max.x, c.x), std::max(part.box.max.y, c.y)};
  }
  index_.insert({part.box, static_cast<std::uint32_t>(parts_.size())});
  parts_.push_back(std::move(part));
}

bool CutPartMap::on_arc(const Edge& e, P q) {
  return cross(e.b - e.a, q - e.a) * e.bulge <= 0.0;
}

std::vector<P> CutPartMap::bounding_corners(const Part& part, double clearance) {
  // The corners stand the clearance off the polygon that bounds the part.
  const auto& normals = side_normals();
  std::vector<P> corners;
  for (std::size_t i = 0; i < normals.size(); ++i) {
    const std::size_t j = (i + 1) % normals.size();
    const P n1 = normals[i], n2 = normals[j];
    const double h1 = part.reach[i] + clearance, h2 = part.reach[j] + clearance;
    const double det = cross(n1, n2);
    const P c{(h1 * n2.y - h2 * n1.y) / det, (n1.x * h2 - n2.x * h1) / det};
    if (corners.empty() || squared_distance(corners.back(), c) > 1e-12) corners.push_back(c);
  }
  if (corners.size() > 1 && squared_distance(corners.back(), corners.front()) <= 1e-12) corners.pop_back();
  return corners;
}

bool CutPartMap::within_bounds(const Part& part, P q, double clearance) {
  const auto& normals = side_normals();
  for (std::size_t k = 0; k < normals.size(); ++k)
    if (dot(normals[k], q) >= part.reach[k] + clearance) return false;
  return true;
}

// Strictly inside: points on the outline (within a micrometre) are outside.
bool CutPartMap::inside(const Part& part, P q) {
  if (kernel::pline_winding_number(part.outline, q) == 0) return false;
  for (const Edge& e : part.edges) {
    double d2;
    if (!e.arc) {
      d2 = line_distance2(q, e.a, e.b);
    } else {
      const P v = q - e.center;
      const double len = length(v);
      if (len > 0.0 && on_arc(e, e.center + (e.radius / len) * v)) {
        d2 = (len - e.radius) * (len - e.radius);
      } else {
        d2 = std::min(squared_distance(q, e.a), squared_distance(q, e.b));
      }
    }
    if (d2 <= on_edge_mm2) return false;
  }
  return true;
}

bool CutPartMap::meets_bounds(const Part& part, P from, P to, double grow) {
  const auto& normals = side_normals();
  double t0 = 0.0, t1 = 1.0;
  const P d = to - from;
  for (std::size_t k = 0; k < normals.size(); ++k) {
    const double num = part.reach[k] + grow - dot(normals[k], from);
    const double den = dot(normals[k], d);
    if (den == 0.0) {
      if (num < 0.0) return false;
    } else if (den > 0.0) {
      t1 = std::min(t1, num / den);
    } else {
      t0 = std::max(t0, num / den);
    }
    if (t0 > t1) return false;
  }
  return true;
}

double CutPartMap::point_distance(const Part& part, P q) {
  if (within_bounds(part, q, 0.0) && kernel::pline_winding_number(part.outline, q) != 0) return 0.0;
  double best = std::numeric_limits<double>::infinity();
  for (const Edge& e : part.edges) {
    if (!e.arc) {
      best = std::min(best, line_distance2(q, e.a, e.b));
      continue;
    }
    const P v = q - e.center;
    const double len = length(v);
    if (len > 0.0 && on_arc(e, e.center + (e.radius / len) * v))
      best = std::min(best, (len - e.radius) * (len - e.radius));
    else
      best = std::min({best, squared_distance(q, e.a), squared_distance(q, e.b)});
  }
  return std::sqrt(best);
}

double CutPartMap::segment_distance(const Part& part, P a, P b, double enough) {
  // The least over the outline's lines and arcs of the distance to the
  // segment: at an end of one of the two, or for an arc where the segment
  // passes nearest its centre; 0 where they meet. Stops once below `enough`.
  double best = std::numeric_limits<double>::infinity();
  const double enough2 = enough * enough;
  const P d = b - a;
  const double dd = dot(d, d);
  for (const Edge& e : part.edges) {
    if (!e.arc) {
      if (lines_meet(a, b, e.a, e.b)) return 0.0;
      best = std::min({best, line_distance2(e.a, a, b), line_distance2(e.b, a, b), line_distance2(a, e.a, e.b),
                       line_distance2(b, e.a, e.b)});
    } else {
      const P w = a - e.center;
      const double hb = dot(d, w);
      const double c = dot(w, w) - e.radius * e.radius;
      const double disc = hb * hb - dd * c;
      if (disc >= 0.0 && dd > 0.0) {
        const double root = std::sqrt(disc);
        for (const double t : {(-hb - root) / dd, (-hb + root) / dd})
          if (t >= 0.0 && t <= 1.0 && on_arc(e, a + t * d)) return 0.0;
      }
      best = std::min({best, line_distance2(e.a, a, b), line_distance2(e.b, a, b)});
      for (const P q : {a, b, nearest_on_line(e.center, a, b)}) {
        const P v = q - e.center;
        const double len = length(v);
        if (len > 0.0 && on_arc(e, e.center + (e.radius / len) * v))
          best = std::min(best, (len - e.radius) * (len - e.radius));
      }
    }
    if (best < enough2) break;
  }
  return std::sqrt(best);
}

bool CutPartMap::part_crossed(const Part& part, P from, P to, bool from_held, bool to_held) const {
  // The bounding polygon first: a move that misses it misses the part.
  if (!meets_bounds(part, from, to, 0.0)) return false;
  const P d = to - from;
  // Then the pieces of the move between its meetings with the outline's
  // lines and arcs: one whose middle lies inside crosses the part.
  std::vector<double>& ts = scratch_;
  ts.assign({0.0, 1.0});
  const double dd = dot(d, d);
  for (const Edge& e : part.edges) {
    if (!e.arc) {
      const P ed = e.b - e.a;
      const double den = cross(d, ed);
      if (den == 0.0) continue;  // parallel: its ends are met by the edges beside it
      const P w = e.a - from;
      const double t = cross(w, ed) / den;
      const double u = cross(w, d) / den;
      if (u >= -1e-12 && u <= 1.0 + 1e-12 && t > 0.0 && t < 1.0) ts.push_back(t);
      continue;
    }
    // |from + t d - centre|² = r²
    const P w = from - e.center;
    const double b = dot(d, w);
    const double c = dot(w, w) - e.radius * e.radius;
    const double disc = b * b - dd * c;
    if (disc < 0.0 || dd == 0.0) continue;
    const double root = std::sqrt(disc);
    for (const double t : {(-b - root) / dd, (-b + root) / dd})
      if (t > 0.0 && t < 1.0 && on_arc(e, from + t * d)) ts.push_back(t);
  }
  std::sort(ts.begin(), ts.end());
  // The pieces inside from a held end on, up to where the move first
  // leaves the part, are passed over; of a slug only when they are short,
  // the way out from where its cut ended.
  std::vector<char>& in = scratch_inside_;
  in.assign(ts.size(), 0);  // in[k]: the piece ending at ts[k] lies inside
  std::size_t lo = 1, hi = ts.size();
  for (std::size_t k = 1; k < ts.size(); ++k)
    in[k] = ts[k] - ts[k - 1] > 1e-12 ? static_cast<char>(inside(part, from + (0.5 * (ts[k - 1] + ts[k])) * d)) : 2;
  const double short_t = part.slug ? most_inside_mm / std::max(length(d), 1e-12) : 1.0;
  if (from_held) {
    std::size_t k = lo;
    while (k < hi && in[k] != 0) ++k;
    if (ts[k - 1] <= short_t) lo = k;
  }
  if (to_held) {
    std::size_t k = hi;
    while (k > lo && in[k - 1] != 0) --k;
    if (1.0 - ts[k - 1] <= short_t) hi = k;
  }
  for (std::size_t k = lo; k < hi; ++k)
    if (in[k] == 1) return true;
  return false;
}

bool CutPartMap::holds(const Part& part, P q) const { return within_bounds(part, q, 0.0) && inside(part, q); }

std::vector<std::size_t> CutPartMap::all_crossed(P from, P to) const {
  std::vector<std::size_t> ids;
  index_.visit(segment_box(from, to), [&](std::uint32_t id) {
    const Part& part = parts_[id];
    if (segment_meets_box(from, to, part.box) && part_crossed(part, from, to, holds(part, from), holds(part, to)))
      ids.push_back(id);
    return true;
  });
  std::sort(ids.begin(), ids.end());
  std::vector<std::size_t> tags;
  for (const std::size_t id : ids) tags.push_back(parts_[id].tag);
  return tags;
}

std::optional<std::size_t> CutPartMap::first_crossed(P from, P to) const {
  std::optional<std::uint32_t> first;
  index_.visit(segment_box(from, to), [&](std::uint32_t id) {
    const Part& part = parts_[id];
    if ((!first || id < *first) && segment_meets_box(from, to, part.box) &&
        part_crossed(part, from, to, holds(part, from), holds(part, to)))
      first = id;
    return true;
  });
  if (!first) return std::nullopt;
  return parts_[*first].tag;
}

bool CutPartMap::crosses(P from, P to) const {
  bool hit = false;
  index_.visit(segment_box(from, to), [&](std::uint32_t id) {
    const Part& part = parts_[id];
    hit = segment_meets_box(from, to, part.box) && part_crossed(part, from, to, holds(part, from), holds(part, to));
    return !hit;
  });
  return hit;
}

CutPartMap::Ends CutPartMap::ends_of(P from, P to) const {
  Ends ends{from, to, {}, {}};
  const double reach = clearances_.front();
  for (auto [q, near] : {std::pair{from, &ends.near_from}, std::pair{to, &ends.near_to}})
    index_.visit(grown(kernel::Rect{q, q}, reach), [&](std::uint32_t id) {
      const Part& part = parts_[id];
      if (!within_bounds(part, q, reach)) return true;
      const bool held = holds(part, q);
      const double d = held ? 0.0 : point_distance(part, q);
      if (d < reach) near->push_back({id, d, held});
      return true;
    });
  return ends;
}

bool CutPartMap::leg_clear(P a, P b, bool a_from, bool b_to, const Ends& ends, double clearance,
                           std::size_t* blocker) const {
  auto beside = [](const std::vector<Beside>& near, std::uint32_t id) -> const Beside* {
    for (const Beside& s : near)
      if (s.part == id) return &s;
    return nullptr;
  };
  std::size_t hit = parts_.size();
  index_.visit(grown(segment_box(a, b), clearance), [&](std::uint32_t id) {
    const Part& part = parts_[id];
    // A part an end stands beside (within the least clearance, as a cut's
    // end beside the part it freed) only may not be crossed; one the end
    // stands further off, within the clearance, is kept as far off as the
    // end stands.
    double keep = clearance;
    bool a_held = false, b_held = false;
    auto near_end = [&](const Beside& s) {
      keep = s.distance < clearances_.back() ? 0.0 : std::min(keep, s.distance);
    };
    if (const Beside* s = a_from ? beside(ends.near_from, id) : nullptr) {
      near_end(*s);
      a_held = s->holds;
    }
    if (const Beside* s = b_to ? beside(ends.near_to, id) : nullptr) {
      near_end(*s);
      b_held = s->holds;
    }
    const double least = keep - keep_slack_mm;
    if (!meets_bounds(part, a, b, std::max(least, 0.0))) return true;
    // Kept off its edges, the leg lies wholly outside the part or wholly in.
    const bool blocked = least > 0.0 ? segment_distance(part, a, b, least) < least ||
                                           (within_bounds(part, a, 0.0) &&
                                            kernel::pline_winding_number(part.outline, a) != 0)
                                     : part_crossed(part, a, b, a_held, b_held);
    if (blocked) {
      hit = id;
      return false;
    }
    return true;
  });
  if (hit == parts_.size()) return true;
  if (blocker) *blocker = hit;
  return false;
}

bool CutPartMap::usable(P q, double clearance, std::ptrdiff_t own) const {
  const double least = clearance - keep_slack_mm;
  bool ok = true;
  index_.visit(grown(kernel::Rect{q, q}, clearance), [&](std::uint32_t id) {
    const Part& part = parts_[id];
    if (static_cast<std::ptrdiff_t>(id) == own)
      ok = !holds(part, q);
    else
      ok = least > 0.0 ? !within_bounds(part, q, least) || point_distance(part, q) >= least : !holds(part, q);
    return ok;
  });
  return ok;
}

std::vector<CutPartMap::Corner> CutPartMap::ring_corners(const Part& part, double clearance) const {
  std::vector<Corner> out;
  const std::vector<P> ring = kernel::pline_points_within(part.outline, travel_flatten_mm);
  const std::size_t n = ring.size();
  for (std::size_t i = 0; i < n; ++i) {
    const P prev = ring[(i + n - 1) % n], here = ring[i], next = ring[(i + 1) % n];
    const P e1 = here - prev, e2 = next - here;
    if (cross(e1, e2) <= 0.0) continue;  // a way round never bends at a hollow corner
    const P n1 = unit_or_zero({e1.y, -e1.x}), n2 = unit_or_zero({e2.y, -e2.x});
    P out_dir = unit_or_zero(n1 + n2);
    if (out_dir == P{0.0, 0.0}) out_dir = n1;
    const double grow = (clearance + travel_flatten_mm) / std::max(0.25, dot(out_dir, n1));
    out.push_back({here + grow * out_dir, prev, next, false, &part - parts_.data()});
    if (out.size() > most_ring_corners) return {};
  }
  return out;
}

std::optional<std::vector<P>> CutPartMap::search_way(P from, P to, bool* too_many) const {
  const Ends ends = ends_of(from, to);
  std::vector<char> active(parts_.size(), 0);
  bool crossed = false;
  index_.visit(segment_box(from, to), [&](std::uint32_t id) {
    const Part& part = parts_[id];
    if (segment_meets_box(from, to, part.box) && part_crossed(part, from, to, holds(part, from), holds(part, to))) {
      active[id] = 1;
      crossed = true;
    }
    return true;
  });
  if (!crossed) return std::vector<P>{};
  // The way leaves and reaches its ends among the parts they stand beside:
  // between parts nested close, only round their own corners.
  for (const std::vector<Beside>* near : {&ends.near_from, &ends.near_to})
    for (const Beside& s : *near) active[s.part] = 1;

  // Shortest way from `from` to `to` over the given corners (standing
  // `clearance` off their parts), each leg clear of every part cut free and
  // the clearance off it; the parts that blocked a leg go to `blockers`. A
  // way round bends only where it wraps a corner, so a leg is tried only
  // when it leaves or meets a corner touching (both of the corner's
  // neighbours on one side of it) — except from an end of the move that
  // stands within the corner's part's bounding polygon grown by the
  // clearance, as a cut's end does beside the part it has just freed: from
  // there no leg to that part's corners touches, and any clear one may
  // start the way.
  auto search = [&](const std::vector<Corner>& corners, double clearance, double keep,
                    std::vector<char>& blockers) -> std::vector<P> {
    std::vector<Corner> nodes{{from, from, from, false, -1}, {to, to, to, false, -1}};
    for (const Corner& c : corners)
      if (usable(c.at, keep, c.part)) nodes.push_back(c);
    const std::size_t n = nodes.size();
    // Which ends stand within each node's part's grown bounding polygon.
    std::vector<char> near_from(n, 0), near_to(n, 0);
    for (std::size_t k = 2; k < n; ++k) {
      const Part& part = parts_[static_cast<std::size_t>(nodes[k].part)];
      near_from[k] = within_bounds(part, from, clearance);
      near_to[k] = within_bounds(part, to, clearance);
    }
    auto touching = [](const Corner& c, P dir) {
      if (!c.wraps) return true;
      const double a = cross(dir, c.before - c.at), b = cross(dir, c.after - c.at);
      return (a >= 0.0 && b >= 0.0) || (a <= 0.0 && b <= 0.0);
    };
    auto leg_allowed = [&](std::size_t u, std::size_t v, P dir) {
      if (u == 0 && near_from[v]) return true;
      if (v == 1 && near_to[u]) return true;
      return touching(nodes[u], dir) && touching(nodes[v], dir);
    };
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> g(n, inf), h(n);
    for (std::size_t k = 0; k < n; ++k) h[k] = length(to - nodes[k].at);
    std::vector<std::size_t> parent(n, n);
    std::vector<char> done(n, 0);
    g[0] = 0.0;
    while (true) {
      std::size_t u = n;
      double best = inf;
      for (std::size_t k = 0; k < n; ++k) {
        if (done[k] || g[k] == inf) continue;
        const double f = g[k] + h[k];
        if (f < best) {
          best = f;
          u = k;
        }
      }
      if (u == n) return {};
      if (u == 1) break;
      done[u] = 1;
      for (std::size_t v = 1; v < n; ++v) {
        if (done[v]) continue;
        const P dir = nodes[v].at - nodes[u].at;
        const double via = g[u] + length(dir);
        if (!(via < g[v])) continue;
        if (!leg_allowed(u, v, dir)) continue;
        std::size_t blocker = parts_.size();
        if (leg_clear(nodes[u].at, nodes[v].at, u == 0, v == 1, ends, keep, &blocker)) {
          g[v] = via;
          parent[v] = u;
        } else if (blocker < parts_.size()) {
          blockers[blocker] = 1;
        }
      }
    }
    std::vector<P> way{to};
    for (std::size_t k = parent[1]; k != 0; k = parent[k]) way.push_back(nodes[k].at);
    way.push_back(from);
    std::reverse(way.begin(), way.end());
    // Pulled taut: from each corner kept, straight on to the farthest one
    // in clear sight, at the same clearance.
    std::vector<P> taut;
    for (std::size_t i = 0; i + 1 < way.size();) {
      std::size_t j = way.size() - 1;
      while (j > i + 1 && !leg_clear(way[i], way[j], i == 0, j == way.size() - 1, ends, keep, nullptr)) --j;
      if (j < way.size() - 1) taut.push_back(way[j]);
      i = j;
    }
    return taut;
  };

  auto count_active = [&] { return static_cast<std::size_t>(std::count(active.begin(), active.end(), 1)); };
  auto corners_of = [&](std::size_t id, std::size_t level, std::vector<Corner>& out) {
    const std::vector<P>& cs = parts_[id].corners[level];
    const std::size_t m = cs.size();
    for (std::size_t k = 0; k < m; ++k)
      out.push_back({cs[k], cs[(k + m - 1) % m], cs[(k + 1) % m], m > 2, static_cast<std::ptrdiff_t>(id)});
  };
  // The widest clearance first; a narrower one where the parts stand too
  // close for it; last, where even that leaves no way, corners and legs
  // that only keep out of the parts: better a leg along a part's edge than
  // a rapid across it.
  for (std::size_t pass = 0; pass <= clearances_.size(); ++pass) {
    const std::size_t level = std::min(pass, clearances_.size() - 1);
    const double clearance = clearances_[level];
    const double keep = pass < clearances_.size() ? clearance : 0.0;
    bool many = false;
    for (int round = 0; round < most_rounds; ++round) {
      std::vector<Corner> corners;
      for (std::size_t id = 0; id < parts_.size(); ++id)
        if (active[id]) corners_of(id, level, corners);
      std::vector<char> blockers(parts_.size(), 0);
      std::vector<P> way = search(corners, clearance, keep, blockers);
      if (!way.empty()) return way;
      std::size_t more = 0;
      for (std::size_t id = 0; id < parts_.size(); ++id)
        if (blockers[id] && !active[id]) {
          active[id] = 1;
          ++more;
        }
      if (more == 0) break;
      if (count_active() > most_parts_round) {
        many = true;
        break;
      }
    }
    if (many) {
      if (too_many) *too_many = true;
      continue;
    }
    // Hollows the bounding polygons hide: the outlines' own corners as well,
    // of the parts nearest the straight move. Toothed parts nested closer
    // than their bounding polygons leave no way between them at the
    // clearance but through their teeth.
    std::vector<std::pair<double, std::size_t>> hollow;
    for (std::size_t id = 0; id < parts_.size(); ++id)
      if (active[id]) hollow.emplace_back(segment_distance(parts_[id], from, to, 0.0), id);
    if (hollow.size() > most_parts_hollow) {
      std::nth_element(hollow.begin(), hollow.begin() + most_parts_hollow, hollow.end());
      hollow.resize(most_parts_hollow);
    }
    std::vector<Corner> corners;
    for (std::size_t id = 0; id < parts_.size(); ++id)
      if (active[id]) corners_of(id, level, corners);
    for (const auto& [distance, id] : hollow) {
      const std::vector<Corner> own = ring_corners(parts_[id], clearance);
      corners.insert(corners.end(), own.begin(), own.end());
    }
    std::vector<char> blockers(parts_.size(), 0);
    std::vector<P> way = search(corners, clearance, keep, blockers);
    if (!way.empty()) return way;
  }
  return std::nullopt;
}

std::optional<P> CutPartMap::free_point_near(P q) const {
  const double clearance = clearances_.back();
  if (usable(q, clearance, -1)) return q;
  const std::size_t level = clearances_.size() - 1;
  double reach = split_reach_mm;
  for (int step = 0; step < split_reach_steps; ++step, reach *= 2.0) {
    std::optional<P> best;
    double best_d = reach * reach;
    index_.visit(grown(kernel::Rect{q, q}, reach), [&](std::uint32_t id) {
      for (const P& c : parts_[id].corners[level]) {
        const double d = squared_distance(q, c);
        if (d < best_d && usable(c, clearance, id)) {
          best = c;
          best_d = d;
        }
      }
      return true;
    });
    if (best) return best;
  }
  return std::nullopt;
}

std::optional<std::vector<P>> CutPartMap::route(P from, P to, int splits) const {
  bool too_many = false;
  std::optional<std::vector<P>> way = search_way(from, to, &too_many);
  if (way || !too_many || splits == 0) return way;
  // Too many parts in the way for one search: through a free point near the
  // middle, each half on its own.
  const std::optional<P> mid = free_point_near(0.5 * (from + to));
  if (!mid || *mid == from || *mid == to) return std::nullopt;
  const Ends ends = ends_of(from, to);
  std::vector<P> out;
  for (const auto& [a, b, a_from, b_to] : {std::tuple{from, *mid, true, false}, std::tuple{*mid, to, false, true}}) {
    if (!leg_clear(a, b, a_from, b_to, ends, clearances_.back(), nullptr)) {
      std::optional<std::vector<P>> half = route(a, b, splits - 1);
      if (!half) return std::nullopt;
      out.insert(out.end(), half->begin(), half->end());
    }
    if (!b_to) out.push_back(*mid);
  }
  return out;
}

std::vector<P> CutPartMap::detour(P from, P to) const { return route(from, to, most_splits).value_or(std::vector<P>{}); }

std::string crossing_warning(std::span<const std::string> names, bool has_lead_out, std::string_view offcut) {
  // Names past this many are counted instead.
  constexpr std::size_t most_named = 3;
  const std::size_t n = names.size();
  const bool one = n <= 1;
  std::string what;
  if (!offcut.empty() || n > most_named || n == 0) {
    what = one ? "a part" : fmt::format("{} parts", n);
  } else if (std::all_of(names.begin(), names.end(), [&](const std::string& s) { return s == names.front(); })) {
    what = one ? names.front() : fmt::format("{} copies of {}", n, names.front());
  } else {
    std::vector<std::string> distinct;
    for (const std::string& s : names)
      if (std::find(distinct.begin(), distinct.end(), s) == distinct.end()) distinct.push_back(s);
    what = distinct.front();
    for (std::size_t k = 1; k < distinct.size(); ++k) what += (k + 1 == distinct.size() ? " and " : ", ") + distinct[k];
  }
  const std::string way = offcut.empty() ? "" : fmt::format(", on its way to the offcut for {}", offcut);
  const std::string advice = has_lead_out || !offcut.empty()
                                 ? ""
                                 : fmt::format(", or add a lead-out so the cut ends clear of {}", one ? "it" : "them");
  return fmt::format("The head crosses {} after {} cut{}, and a part cut free can tip up into it. Leave more room "
                     "round the {}{}.",
                     what, one ? "it is" : "they are", way, one ? "part" : "parts", advice);
}

TravelClearance travel_clearance(double cut_width_mm) {
  constexpr double shield_mm = 5.0;
  const double least = std::max(cut_width_mm, 0.1);
  return {least, std::max(least, shield_mm)};
}

std::vector<LeftCrossing> route_rapids_around_cut_parts(std::vector<ToolpathOp>& ops, P start,
                                                        std::span<const FreedAt> freed,
                                                        std::span<const kernel::Pline* const> outlines,
                                                        TravelClearance clearance, std::size_t first_slug) {
  std::vector<LeftCrossing> left;
  if (freed.empty()) return left;
  CutPartMap map(clearance.least_mm, clearance.wide_mm);
  std::vector<ToolpathOp> out;
  out.reserve(ops.size() + ops.size() / 8);
  PositionTracker at{.xy = start};
  std::size_t next = 0;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    for (; next < freed.size() && freed[next].op_count <= i; ++next)
      if (const kernel::Pline* o = outlines[freed[next].copy])
        map.add(*o, freed[next].copy, freed[next].copy >= first_slug);
    if (const Rapid* r = std::get_if<Rapid>(&ops[i]); r && map.size() > 0) {
      if (const std::optional<std::size_t> crossed = map.first_crossed(at.xy, r->to)) {
        const std::vector<P> way = map.detour(at.xy, r->to);
        if (way.empty()) left.push_back({*crossed, at.xy, r->to, map.all_crossed(at.xy, r->to)});
        for (const P& p : way) out.emplace_back(Rapid{p});
      }
    }
    measure_op(at, ops[i]);
    out.push_back(std::move(ops[i]));
  }
  ops = std::move(out);
  return left;
}

}  // namespace torvane::cam
