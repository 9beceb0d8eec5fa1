#include "cam/order/cut_part_travel.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "cam/offset/plane.hpp"
#include "cam/plan/stats.hpp"

namespace torvane::cam {

namespace {

// How closely an outline's arcs are followed, and how far the bounding
// polygon is grown to make up for it.
constexpr double flatten_mm = 0.005;
// Sides of the polygon that bounds a part: its corners are the ways round.
constexpr int bounding_sides = 24;
// Outlines with more convex corners than this go round by the bounding
// polygon only.
constexpr std::size_t most_ring_corners = 300;
// Rounds of taking in the parts that block the way found so far, and the
// most parts a way round is looked for among (each brings its corners, and
// the search tries every pair); beyond them the rapid stays straight.
constexpr int most_rounds = 6;
constexpr std::size_t most_parts_round = 48;
// The outlines' own corners are tried among this many parts at most.
constexpr std::size_t most_parts_hollow = 8;

double cross(P a, P b) { return a.x * b.y - a.y * b.x; }
double dot(P a, P b) { return a.x * b.x + a.y * b.y; }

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

// Crossing-number test; points on the ring may go either way.
bool ring_contains(std::span<const P> ring, P q) {
  bool in = false;
  for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
    const P a = ring[j], b = ring[i];
    if ((a.y > q.y) != (b.y > q.y)) {
      const double x = a.x + (q.y - a.y) / (b.y - a.y) * (b.x - a.x);
      if (q.x < x) in = !in;
    }
  }
  return in;
}

double ring_distance(std::span<const P> ring, P q) {
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
    const P a = ring[j], e = ring[i] - a;
    const double len2 = dot(e, e);
    const double t = len2 > 0.0 ? std::clamp(dot(q - a, e) / len2, 0.0, 1.0) : 0.0;
    best = std::min(best, distance(q, a + t * e));
  }
  return best;
}

// Strictly inside: points within a micrometre of the edge are outside.
bool ring_holds(std::span<const P> ring, P q) {
  return ring_contains(ring, q) && ring_distance(ring, q) > 1e-6;
}

}  // namespace

CutPartMap::CutPartMap(double clearance_mm) : clearance_(clearance_mm) {}

void CutPartMap::add(const kernel::Pline& outline) {
  Part part;
  part.ring = kernel::pline_points_within(outline, flatten_mm);
  if (part.ring.size() < 3) return;
  double area = 0.0;
  for (std::size_t i = 0, j = part.ring.size() - 1; i < part.ring.size(); j = i++)
    area += cross(part.ring[j], part.ring[i]);
  if (!(std::fabs(area) > 0.0)) return;
  if (area < 0.0) std::reverse(part.ring.begin(), part.ring.end());
  for (int k = 0; k < bounding_sides; ++k) {
    const double a = 2.0 * std::numbers::pi * k / bounding_sides;
    const P n{std::cos(a), std::sin(a)};
    double far = -std::numeric_limits<double>::infinity();
    for (const P& p : part.ring) far = std::max(far, dot(p, n));
    part.normals.push_back(n);
    part.reach.push_back(far + flatten_mm);
  }
  // The corners stand the clearance off the polygon that bounds the part.
  for (int k = 0; k < bounding_sides; ++k) {
    const std::size_t i = static_cast<std::size_t>(k);
    const std::size_t j = (i + 1) % bounding_sides;
    const P n1 = part.normals[i], n2 = part.normals[j];
    const double h1 = part.reach[i] + clearance_, h2 = part.reach[j] + clearance_;
    const double det = cross(n1, n2);
    const P c{(h1 * n2.y - h2 * n1.y) / det, (n1.x * h2 - n2.x * h1) / det};
    if (part.corners.empty() || distance(part.corners.back(), c) > 1e-6) part.corners.push_back(c);
  }
  if (part.corners.size() > 1 && distance(part.corners.back(), part.corners.front()) <= 1e-6) part.corners.pop_back();
  part.box = {part.corners.front(), part.corners.front()};
  for (const P& c : part.corners) {
    part.box.min = {std::min(part.box.min.x, c.x), std::min(part.box.min.y, c.y)};
    part.box.max = {std::max(part.box.max.x, c.x), std::max(part.box.max.y, c.y)};
  }
  index_.insert({part.box, static_cast<std::uint32_t>(parts_.size())});
  parts_.push_back(std::move(part));
}

bool CutPartMap::part_crossed(const Part& part, P from, P to) const {
  // The bounding polygon first: a move that misses it misses the part.
  double t0 = 0.0, t1 = 1.0;
  const P d = to - from;
  for (std::size_t k = 0; k < part.normals.size(); ++k) {
    const double num = part.reach[k] - dot(part.normals[k], from);
    const double den = dot(part.normals[k], d);
    if (den == 0.0) {
      if (num < 0.0) return false;
    } else if (den > 0.0) {
      t1 = std::min(t1, num / den);
    } else {
      t0 = std::max(t0, num / den);
    }
    if (t0 >= t1) return false;
  }
  // Then the pieces of the move between its meetings with the outline: one
  // whose middle lies inside crosses the part.
  std::vector<double> ts{0.0, 1.0};
  const std::span<const P> ring = part.ring;
  for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
    const P p = ring[j], e = ring[i] - p;
    const double den = cross(d, e);
    if (den == 0.0) continue;  // parallel: its ends are met by the edges beside it
    const P w = p - from;
    const double t = cross(w, e) / den;
    const double u = cross(w, d) / den;
    if (u >= -1e-12 && u <= 1.0 + 1e-12 && t > 0.0 && t < 1.0) ts.push_back(t);
  }
  std::sort(ts.begin(), ts.end());
  for (std::size_t k = 1; k < ts.size(); ++k) {
    if (ts[k] - ts[k - 1] <= 1e-12) continue;
    if (ring_holds(ring, from + (0.5 * (ts[k - 1] + ts[k])) * d)) return true;
  }
  return false;
}

bool CutPartMap::holds(const Part& part, P q) const {
  for (std::size_t k = 0; k < part.normals.size(); ++k)
    if (dot(part.normals[k], q) >= part.reach[k]) return false;
  return ring_holds(part.ring, q);
}

bool CutPartMap::clear(P from, P to, std::span<const char> skip, std::size_t* blocker) const {
  std::size_t hit = parts_.size();
  index_.visit(segment_box(from, to), [&](std::uint32_t id) {
    if (skip[id] || !segment_meets_box(from, to, parts_[id].box)) return true;
    if (!part_crossed(parts_[id], from, to)) return true;
    hit = id;
    return false;
  });
  if (hit == parts_.size()) return true;
  if (blocker) *blocker = hit;
  return false;
}

bool CutPartMap::crosses(P from, P to) const {
  bool crossed = false;
  index_.visit(segment_box(from, to), [&](std::uint32_t id) {
    const Part& part = parts_[id];
    if (!segment_meets_box(from, to, part.box) || holds(part, from) || holds(part, to)) return true;
    crossed = part_crossed(part, from, to);
    return !crossed;
  });
  return crossed;
}

std::vector<CutPartMap::Corner> CutPartMap::ring_corners(const Part& part) const {
  std::vector<Corner> out;
  const std::span<const P> ring = part.ring;
  const std::size_t n = ring.size();
  for (std::size_t i = 0; i < n; ++i) {
    const P prev = ring[(i + n - 1) % n], here = ring[i], next = ring[(i + 1) % n];
    const P e1 = here - prev, e2 = next - here;
    if (cross(e1, e2) <= 0.0) continue;  // a way round never bends at a hollow corner
    const P n1 = unit_or_zero({e1.y, -e1.x}), n2 = unit_or_zero({e2.y, -e2.x});
    P out_dir = unit_or_zero(n1 + n2);
    if (out_dir == P{0.0, 0.0}) out_dir = n1;
    const double grow = (clearance_ + flatten_mm) / std::max(0.25, dot(out_dir, n1));
    out.push_back({here + grow * out_dir, prev, next, false});
    if (out.size() > most_ring_corners) return {};
  }
  return out;
}

std::vector<P> CutPartMap::detour(P from, P to) const {
  std::vector<char> skip(parts_.size(), 0);
  const kernel::Rect ends = segment_box(from, to);
  index_.visit(ends, [&](std::uint32_t id) {
    if (holds(parts_[id], from) || holds(parts_[id], to)) skip[id] = 1;
    return true;
  });
  std::vector<char> active(parts_.size(), 0);
  bool crossed = false;
  index_.visit(ends, [&](std::uint32_t id) {
    if (!skip[id] && segment_meets_box(from, to, parts_[id].box) && part_crossed(parts_[id], from, to)) {
      active[id] = 1;
      crossed = true;
    }
    return true;
  });
  if (!crossed) return {};

  auto usable = [&](P q) {
    bool ok = true;
    index_.visit(kernel::Rect{q, q}, [&](std::uint32_t id) {
      ok = !holds(parts_[id], q);
      return ok;
    });
    return ok;
  };
  // Shortest way from `from` to `to` over the given corners, each leg clear
  // of every part cut free; the parts that blocked a leg go to `blockers`.
  // A way round bends only where it wraps a corner, so a leg is tried only
  // when it leaves or meets a corner touching (both of the corner's
  // neighbours on one side of it).
  auto search = [&](const std::vector<Corner>& corners, std::vector<char>& blockers) -> std::vector<P> {
    std::vector<Corner> nodes{{from, from, from, false}, {to, to, to, false}};
    for (const Corner& c : corners)
      if (usable(c.at)) nodes.push_back(c);
    auto touching = [](const Corner& c, P dir) {
      if (!c.wraps) return true;
      const double a = cross(dir, c.before - c.at), b = cross(dir, c.after - c.at);
      return (a >= 0.0 && b >= 0.0) || (a <= 0.0 && b <= 0.0);
    };
    const std::size_t n = nodes.size();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> g(n, inf);
    std::vector<std::size_t> parent(n, n);
    std::vector<char> done(n, 0);
    g[0] = 0.0;
    while (true) {
      std::size_t u = n;
      double best = inf;
      for (std::size_t k = 0; k < n; ++k) {
        if (done[k] || g[k] == inf) continue;
        const double f = g[k] + distance(nodes[k].at, to);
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
        const double via = g[u] + distance(nodes[u].at, nodes[v].at);
        if (!(via < g[v])) continue;
        const P dir = nodes[v].at - nodes[u].at;
        if (!touching(nodes[u], dir) || !touching(nodes[v], dir)) continue;
        std::size_t blocker = parts_.size();
        if (clear(nodes[u].at, nodes[v].at, skip, &blocker)) {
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
    // in clear sight.
    std::vector<P> taut;
    for (std::size_t i = 0; i + 1 < way.size();) {
      std::size_t j = way.size() - 1;
      while (j > i + 1 && !clear(way[i], way[j], skip, nullptr)) --j;
      if (j < way.size() - 1) taut.push_back(way[j]);
      i = j;
    }
    return taut;
  };

  auto count_active = [&] { return static_cast<std::size_t>(std::count(active.begin(), active.end(), 1)); };
  auto corners_of = [&](const Part& part, std::vector<Corner>& out) {
    const std::size_t m = part.corners.size();
    for (std::size_t k = 0; k < m; ++k)
      out.push_back({part.corners[k], part.corners[(k + m - 1) % m], part.corners[(k + 1) % m], m > 2});
  };
  for (int round = 0; round < most_rounds; ++round) {
    std::vector<Corner> corners;
    for (std::size_t id = 0; id < parts_.size(); ++id)
      if (active[id]) corners_of(parts_[id], corners);
    std::vector<char> blockers(parts_.size(), 0);
    std::vector<P> way = search(corners, blockers);
    if (!way.empty()) return way;
    std::size_t more = 0;
    for (std::size_t id = 0; id < parts_.size(); ++id)
      if (blockers[id] && !active[id]) {
        active[id] = 1;
        ++more;
      }
    if (more == 0) break;
    if (count_active() > most_parts_round) return {};
  }
  if (count_active() > most_parts_hollow) return {};
  // Hollows the bounding polygons hide: the outlines' own corners as well.
  std::vector<Corner> corners;
  for (std::size_t id = 0; id < parts_.size(); ++id) {
    if (!active[id]) continue;
    corners_of(parts_[id], corners);
    const std::vector<Corner> own = ring_corners(parts_[id]);
    corners.insert(corners.end(), own.begin(), own.end());
  }
  std::vector<char> blockers(parts_.size(), 0);
  return search(corners, blockers);
}

std::size_t route_rapids_around_cut_parts(std::vector<ToolpathOp>& ops, P start,
                                          std::span<const FreedAt> freed,
                                          std::span<const kernel::Pline* const> outlines,
                                          double clearance_mm) {
  if (freed.empty()) return 0;
  CutPartMap map(clearance_mm);
  std::vector<ToolpathOp> out;
  out.reserve(ops.size() + ops.size() / 8);
  PositionTracker at{.xy = start};
  std::size_t next = 0;
  std::size_t left_crossing = 0;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    for (; next < freed.size() && freed[next].op_count <= i; ++next)
      if (const kernel::Pline* o = outlines[freed[next].copy]) map.add(*o);
    if (const Rapid* r = std::get_if<Rapid>(&ops[i]); r && map.size() > 0 && map.crosses(at.xy, r->to)) {
      const std::vector<P> way = map.detour(at.xy, r->to);
      if (way.empty()) ++left_crossing;
      for (const P& p : way) out.emplace_back(Rapid{p});
    }
    measure_op(at, ops[i]);
    out.push_back(std::move(ops[i]));
  }
  ops = std::move(out);
  return left_crossing;
}

}  // namespace torvane::cam
