#include "nest/problem/nfp.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "base/order.hpp"
#include "geometry/place.hpp"
#include "nest/problem/orders.hpp"
#include "nest/problem/ring_point.hpp"
#include "nest/problem/plane_math.hpp"

namespace torvane::nest {

namespace {

using kernel::P;

// The turn at v (from u, on to w) is convex, straight, or right by a sine of
// at most 1e-12.
bool turn_is_convex(P u, P v, P w) {
  const P d1 = v - u;
  const P d2 = w - v;
  const double lens = std::hypot(d1.x, d1.y) * std::hypot(d2.x, d2.y);
  return cross(d1, d2) >= -1e-12 * std::max(lens, 1e-12);
}

bool ring_is_convex(std::span<const P> r) {
  const std::size_t n = r.size();
  for (std::size_t i = 0; i < n; ++i)
    if (!turn_is_convex(r[(i + n - 1) % n], r[i], r[(i + 1) % n])) return false;
  return true;
}

// Ear clipping over the linked cycle; none when it fails.
std::optional<std::vector<Triangle>> clip_ears(std::span<const P> pts) {
  const std::uint64_t n = pts.size();
  std::vector<std::uint64_t> next = next_indices(n, 0, n);
  std::vector<std::uint64_t> prev = prev_indices(n, 0, n);
  std::vector<Triangle> triangles;
  std::uint64_t r = n, c = 0, f = 0;
  auto near = [](P a, P b) { return std::hypot(a.x - b.x, a.y - b.y) <= 1e-12; };
  while (true) {
    if (r < 4) {
      triangles.push_back({prev[c], c, next[c]});
      return triangles;
    }
    const std::uint64_t p = prev[c], q = next[c];
    const P pp = pts[p], pc = pts[c], pq = pts[q];
    bool ear = cross(pc - pp, pq - pc) > 0;
    for (std::uint64_t x = next[q]; ear && x != p; x = next[x]) {
      const P px = pts[x];
      const bool reflex = cross(px - pts[prev[x]], pts[next[x]] - px) <= 0;
      const bool in_triangle =
          cross(pc - pp, px - pc) >= 0 && cross(pq - pc, px - pq) >= 0 && cross(pp - pq, px - pp) >= 0;
      if (reflex && in_triangle && !near(px, pp) && !near(px, pq)) ear = false;
    }
    if (ear) {
      triangles.push_back({p, c, q});
      next[p] = q;
      prev[q] = p;
      --r;
      c = q;
      f = 0;
    } else {
      if (++f > r) return std::nullopt;
      c = q;
    }
  }
}

std::uint64_t find_root(std::vector<std::uint64_t>& parent, std::uint64_t t) {
  while (parent[t] != t) {
    parent[t] = parent[parent[t]];
    t = parent[t];
  }
  return t;
}

// Positions of `v` in the cycle pass the turn test with their neighbours.
bool ends_stay_convex(const std::vector<std::uint64_t>& cyc, std::span<const P> pts, std::uint64_t a, std::uint64_t b) {
  const std::size_t m = cyc.size();
  for (std::size_t i = 0; i < m; ++i) {
    if (cyc[i] != a && cyc[i] != b) continue;
    if (!turn_is_convex(pts[cyc[(i + m - 1) % m]], pts[cyc[i]], pts[cyc[(i + 1) % m]])) return false;
  }
  return true;
}

// Start of a convex ring for the sum: lowest y, then lowest x, then first.
std::size_t lowest_vertex(std::span<const P> r) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < r.size(); ++i) {
    const auto cy = base::total_cmp(r[i].y, r[best].y);
    if (cy < 0 || (cy == 0 && base::total_less(r[i].x, r[best].x))) best = i;
  }
  return best;
}

// The sum's vertices from the start vertices sp of p and sq of q on, each
// ring advanced when its edge turns first (both on parallel edges) and the
// other alone once one is used up, until both are; into `out` with room for
// its closing point, at most |p| + |q| + 1 of them.
void sum_walk(std::span<const P> p, std::size_t sp, std::span<const P> q, std::size_t sq, Ring& out) {
  const std::size_t np = p.size(), nq = q.size(), cap = np + nq + 1;
  out.resize(cap + 1);
  P* o = out.data();
  std::size_t m = 0, i = 0, j = 0, ip = sp, iq = sq;  // steps taken, and the vertices they lead to
  auto after = [](std::size_t k, std::size_t n) { return k + 1 == n ? 0 : k + 1; };
  while (i < np && j < nq && m < cap) {
    const P a = p[ip];
    const P b = q[iq];
    o[m++] = a + b;
    const std::size_t ip1 = after(ip, np), iq1 = after(iq, nq);
    const double x = cross(p[ip1] - a, q[iq1] - b);
    if (x >= 0) {
      ++i;
      ip = ip1;
    }
    if (x <= 0) {
      ++j;
      iq = iq1;
    }
  }
  while (m < cap && (i < np || j < nq)) {
    o[m++] = p[ip] + q[iq];
    if (i < np) {
      ++i;
      ip = after(ip, np);
    } else {
      ++j;
      iq = after(iq, nq);
    }
  }
  out.resize(m);
}

// The union of many overlapping sums, in halves: one overlay over thousands
// of heavily overlapping polygons costs far more than a tree of small ones,
// and the covered area is the same.
std::vector<kernel::Polygon> unite_in_halves(std::span<const kernel::Polygon> polys) {
  constexpr std::size_t leaf = 16;
  if (polys.size() <= leaf) return kernel::overlay_union(polys);
  const std::size_t mid = polys.size() / 2;
  std::vector<kernel::Polygon> both = unite_in_halves(polys.first(mid));
  std::vector<kernel::Polygon> right = unite_in_halves(polys.subspan(mid));
  both.insert(both.end(), std::make_move_iterator(right.begin()), std::make_move_iterator(right.end()));
  return kernel::overlay_union(both);
}

}  // namespace

std::vector<std::uint64_t> next_indices(std::uint64_t n, std::uint64_t first, std::uint64_t end) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t i = first; i < end; ++i) out.push_back((i + 1) % n);
  return out;
}

std::vector<std::uint64_t> prev_indices(std::uint64_t n, std::uint64_t first, std::uint64_t end) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t i = first; i < end; ++i) out.push_back((i + n - 1) % n);
  return out;
}

std::vector<std::vector<std::uint64_t>> triangle_pieces(std::span<const Triangle> triangles) {
  std::vector<std::vector<std::uint64_t>> out;
  out.reserve(triangles.size());
  for (const Triangle& t : triangles) out.push_back({t.prev, t.ear, t.next});
  return out;
}

std::vector<Ring> collect_piece_rings(std::span<const std::optional<std::vector<std::uint64_t>>> pieces,
                                      std::span<const P> points) {
  std::vector<Ring> out;
  for (const auto& piece : pieces) {
    if (!piece) continue;
    Ring r;
    for (std::uint64_t i : *piece) r.push_back(points[i]);
    r = drop_redundant_vertices(std::move(r));
    if (r.size() > 2) out.push_back(std::move(r));
  }
  return out;
}

std::optional<std::vector<std::uint64_t>> merge_index_cycles(std::span<const std::uint64_t> p,
                                                             std::span<const std::uint64_t> q, std::uint64_t a,
                                                             std::uint64_t b) {
  const std::size_t np = p.size(), nq = q.size();
  std::optional<std::size_t> i, j;
  for (std::size_t k = 0; k < np && !i; ++k)
    if (p[k] == b && p[(k + 1) % np] == a) i = k;
  for (std::size_t k = 0; k < nq && !j; ++k)
    if (q[k] == a && q[(k + 1) % nq] == b) j = k;
  if (!i || !j) return std::nullopt;
  std::vector<std::uint64_t> out;
  out.reserve(np + nq - 2);
  for (std::size_t k = 0; k < np; ++k) out.push_back(p[(*i + 1 + k) % np]);
  for (std::size_t k = 0; k + 2 < nq; ++k) out.push_back(q[(*j + 2 + k) % nq]);
  return out;
}

std::vector<Ring> convex_decompose(std::span<const P> ring) {
  if (ring.size() <= 2) return {};
  if (ring_is_convex(ring)) return {Ring(ring.begin(), ring.end())};
  const auto triangles = clip_ears(ring);
  if (!triangles) return {kernel::convex_hull_points(ring)};

  // Diagonals: edges met a second time, reversed, in another triangle.
  std::vector<Diagonal> diagonals;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint64_t> edges;
  for (std::uint64_t t = 0; t < triangles->size(); ++t) {
    const Triangle& tr = (*triangles)[t];
    const std::uint64_t cyc[3] = {tr.prev, tr.ear, tr.next};
    for (int e = 0; e < 3; ++e) {
      const std::uint64_t a = cyc[e], b = cyc[(e + 1) % 3];
      if (auto it = edges.find({b, a}); it != edges.end())
        diagonals.push_back({a, b, it->second, t});
      else
        edges[{a, b}] = t;
    }
  }
  sort_stable(diagonals, [&](const Diagonal& x, const Diagonal& y) { return diagonal_length_order(ring, x, y); });

  std::vector<std::optional<std::vector<std::uint64_t>>> pieces;
  for (auto& p : triangle_pieces(*triangles)) pieces.emplace_back(std::move(p));
  std::vector<std::uint64_t> parent(pieces.size());
  for (std::uint64_t t = 0; t < parent.size(); ++t) parent[t] = t;
  for (const Diagonal& d : diagonals) {
    const std::uint64_t rs = find_root(parent, d.triangle);
    const std::uint64_t rt = find_root(parent, d.neighbour);
    if (rs == rt || !pieces[rs] || !pieces[rt]) continue;
    auto merged = merge_index_cycles(*pieces[rs], *pieces[rt], d.a, d.b);
    if (!merged) merged = merge_index_cycles(*pieces[rt], *pieces[rs], d.a, d.b);
    if (!merged || !ends_stay_convex(*merged, ring, d.a, d.b)) continue;
    pieces[rs] = std::move(*merged);
    pieces[rt].reset();
    parent[rt] = rs;
  }
  return collect_piece_rings(pieces, ring);
}

Ring minkowski_sum_convex(std::span<const P> p, std::span<const P> q) {
  if (p.empty() || q.empty()) return {};
  Ring out;
  sum_walk(p, lowest_vertex(p), q, lowest_vertex(q), out);
  return drop_redundant_vertices(std::move(out));
}

std::vector<kernel::Polygon> piece_pair_sums(std::span<const Ring> fixed, std::span<const Ring> moving) {
  // Each moving piece is negated, and each piece's start found, once.
  std::vector<Ring> negated(moving.size());
  std::vector<std::size_t> moving_start(moving.size()), fixed_start(fixed.size());
  for (std::size_t k = 0; k < moving.size(); ++k) {
    negated[k].reserve(moving[k].size());
    for (const P& v : moving[k]) negated[k].push_back({-v.x, -v.y});
    moving_start[k] = lowest_vertex(negated[k]);
  }
  for (std::size_t k = 0; k < fixed.size(); ++k) fixed_start[k] = lowest_vertex(fixed[k]);
  std::vector<kernel::Polygon> out(fixed.size() * moving.size());
  std::size_t at = 0;
  for (std::size_t f = 0; f < fixed.size(); ++f)
    for (std::size_t k = 0; k < moving.size(); ++k, ++at) {
      if (fixed[f].empty() || negated[k].empty()) continue;
      Ring sum;
      sum_walk(fixed[f], fixed_start[f], negated[k], moving_start[k], sum);
      Ring& outer = out[at].outer = drop_redundant_vertices(std::move(sum));
      outer.push_back(outer.front());
    }
  return out;
}

std::vector<kernel::Polygon> nfp_from_pieces(std::span<const Ring> fixed, std::span<const Ring> moving) {
  std::vector<kernel::Polygon> sums = piece_pair_sums(fixed, moving);
  if (sums.size() <= 1) return sums;
  return unite_in_halves(sums);
}

std::vector<Ring> turn_pieces(std::span<const Ring> pieces, double angle_deg) {
  const auto cs = geometry::rotation_cos_sin(angle_deg);
  std::vector<Ring> out;
  out.reserve(pieces.size());
  for (const Ring& r : pieces) {
    Ring t;
    t.reserve(r.size());
    for (const P& v : r) t.push_back({v.x * cs.cos - v.y * cs.sin, v.x * cs.sin + v.y * cs.cos});
    out.push_back(std::move(t));
  }
  return out;
}

NoFitPolygon no_fit_polygon(std::span<const Ring> fixed_pieces, double fixed_angle_deg,
                            std::span<const Ring> moving_pieces, double moving_angle_deg) {
  NoFitPolygon nfp;
  const std::vector<Ring> turned = turn_pieces(moving_pieces, moving_angle_deg - fixed_angle_deg);
  nfp.polygons = nfp_from_pieces(fixed_pieces, turned);
  for (const kernel::Polygon& poly : nfp.polygons)
    for (const P& v : poly.outer) {
      if (!nfp.nonempty) {
        nfp.box = {v, v};
        nfp.nonempty = true;
        continue;
      }
      nfp.box.min.x = std::min(nfp.box.min.x, v.x);
      nfp.box.min.y = std::min(nfp.box.min.y, v.y);
      nfp.box.max.x = std::max(nfp.box.max.x, v.x);
      nfp.box.max.y = std::max(nfp.box.max.y, v.y);
    }
  return nfp;
}

bool nfp_collides(const NoFitPolygon& nfp, P q) {
  if (nfp.nonempty &&
      (q.x < nfp.box.min.x || q.x > nfp.box.max.x || q.y < nfp.box.min.y || q.y > nfp.box.max.y))
    return false;
  for (const kernel::Polygon& poly : nfp.polygons) {
    if (poly.outer.empty() || point_position_in_ring(q.x, q.y, poly.outer) != ring_inside) continue;
    bool in_hole = false;
    for (const Ring& h : poly.holes)
      if (point_position_in_ring(q.x, q.y, h) != ring_outside) {
        in_hole = true;
        break;
      }
    if (!in_hole) return true;
  }
  return false;
}

}  // namespace torvane::nest
