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
  // The best one's keys are kept: each vertex is keyed once.
  std::size_t best = 0;
  std::int64_t by = base::total_order_key(r[0].y), bx = base::total_order_key(r[0].x);
  for (std::size_t i = 1; i < r.size(); ++i) {
    const std::int64_t y = base::total_order_key(r[i].y);
    if (y > by) continue;
    const std::int64_t x = base::total_order_key(r[i].x);
    if (y < by || x < bx) {
      best = i;
      by = y;
      bx = x;
    }
  }
  return best;
}

// Convex pieces laid out for the sum walk: each piece's points twice over,
// so that a walk from any start runs on without wrapping, with the edge from
// every point to the next one beside it.
struct WalkPieces {
  std::vector<P> points;  // room kept between uses; the first `used` hold pieces
  std::vector<P> edges;
  std::size_t used = 0;
  std::vector<std::size_t> offset;  // of each piece's first point
  std::vector<std::size_t> size;    // points of each piece
  std::vector<std::size_t> start;   // lowest vertex of each piece

  void clear() {
    used = 0;
    offset.clear();
    size.clear();
    start.clear();
  }

  // Lays out the piece whose points `point(0 .. n - 1)` gives.
  template <class Point>
  void add(std::size_t n, const Point& point) {
    const std::size_t o = used;
    used += 2 * n;
    if (points.size() < used) {
      points.resize(2 * used);
      edges.resize(2 * used);
    }
    offset.push_back(o);
    size.push_back(n);
    P* pt = points.data() + o;
    P* e = edges.data() + o;
    for (std::size_t t = 0; t < n; ++t) pt[t] = pt[t + n] = point(t);
    // The edge from point t + n to the next is the one from t.
    for (std::size_t t = 0; t < n; ++t) e[t] = e[t + n] = pt[t + 1] - pt[t];
    start.push_back(n > 0 ? lowest_vertex(std::span<const P>(pt, n)) : 0);
  }
};

// The sum's vertices from the start vertices of piece f of `fixed` and piece
// g of `moving` on, each ring advanced when its edge turns first (both on
// parallel edges) and the other alone once one is used up, until both are;
// into `out`, at most |p| + |q| + 1 of them, with their running box;
// returns how many.
std::size_t sum_walk(const WalkPieces& fixed, std::size_t f, const WalkPieces& moving, std::size_t g, P* out,
                     kernel::Rect& running) {
  const std::size_t np = fixed.size[f], nq = moving.size[g], cap = np + nq + 1;
  const P* pp = fixed.points.data() + fixed.offset[f];
  const P* pe = fixed.edges.data() + fixed.offset[f];
  const P* qp = moving.points.data() + moving.offset[g];
  const P* qe = moving.edges.data() + moving.offset[g];
  const std::size_t sp = fixed.start[f], sq = moving.start[g];
  std::size_t m = 0, ip = sp, iq = sq;  // the vertices the steps taken lead to
  const std::size_t ep = sp + np, eq = sq + nq;
  const P first = pp[ip] + qp[iq];
  double lx = first.x, hx = first.x, ly = first.y, hy = first.y;
  const auto emit = [&](P v) {
    lx = v.x < lx ? v.x : lx;
    hx = v.x > hx ? v.x : hx;
    ly = v.y < ly ? v.y : ly;
    hy = v.y > hy ? v.y : hy;
    out[m++] = v;
  };
  while (ip < ep && iq < eq && m < cap) {
    emit(pp[ip] + qp[iq]);
    // Without branches: which edge turns first is as good as random.
    const double x = cross(pe[ip], qe[iq]);
    ip += static_cast<std::size_t>(x >= 0);
    iq += static_cast<std::size_t>(x <= 0);
  }
  while (m < cap && (ip < ep || iq < eq)) {
    emit(pp[ip] + qp[iq]);
    if (ip < ep) ++ip;
    else ++iq;
  }
  running = {{lx, ly}, {hx, hy}};
  return m;
}

// The scratch of one thread's sums: the pieces laid out, the walk's points,
// and the sums that go into a union (kept, with their room, between calls).
struct SumScratch {
  WalkPieces fixed;
  WalkPieces moving;
  std::vector<P> walk;
  std::vector<kernel::Polygon> sums;
};

SumScratch& sum_scratch() {
  thread_local SumScratch scratch;
  return scratch;
}

// Lays out `fixed` as it is and `moving` turned by cs (when given) and negated.
void lay_out_pieces(SumScratch& s, std::span<const Ring> fixed, std::span<const Ring> moving,
                    const std::optional<geometry::CosSin>& cs) {
  s.fixed.clear();
  s.moving.clear();
  std::size_t most = 0, largest_fixed = 0, largest_moving = 0;
  for (const Ring& r : fixed) {
    s.fixed.add(r.size(), [&](std::size_t t) { return r[t]; });
    largest_fixed = std::max(largest_fixed, r.size());
  }
  for (const Ring& r : moving) {
    // Negated after the turn, exactly as a turned ring negated.
    if (cs)
      s.moving.add(r.size(), [&](std::size_t t) {
        const P& v = r[t];
        return P{-(v.x * cs->cos - v.y * cs->sin), -(v.x * cs->sin + v.y * cs->cos)};
      });
    else
      s.moving.add(r.size(), [&](std::size_t t) { return P{-r[t].x, -r[t].y}; });
    largest_moving = std::max(largest_moving, r.size());
  }
  most = largest_fixed + largest_moving + 1;
  if (s.walk.size() < most) s.walk.resize(most);
}

// Sum f, g into `outer`: walked, cleaned and closed.
void pair_sum(SumScratch& s, std::size_t f, std::size_t g, Ring& outer) {
  kernel::Rect running;
  const std::size_t m = sum_walk(s.fixed, f, s.moving, g, s.walk.data(), running);
  const std::size_t kept = drop_redundant_vertices_in_place(std::span<P>(s.walk.data(), m), running);
  outer.reserve(kept + 1);
  outer.assign(s.walk.begin(), s.walk.begin() + static_cast<std::ptrdiff_t>(kept));
  outer.push_back(outer.front());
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
  WalkPieces fixed, moving;
  fixed.add(p.size(), [&](std::size_t t) { return p[t]; });
  moving.add(q.size(), [&](std::size_t t) { return q[t]; });
  Ring out(p.size() + q.size() + 1);
  kernel::Rect running;
  const std::size_t m = sum_walk(fixed, 0, moving, 0, out.data(), running);
  out.resize(drop_redundant_vertices_in_place(std::span<P>(out.data(), m), running));
  return out;
}

namespace {

// The sums of every piece pair, a-major, of `fixed` and `moving` turned by cs
// (when given): into the first |fixed| × |moving| polygons of `out`, which
// must have as many; a pair with an empty piece leaves an empty polygon.
void pair_sums_into(SumScratch& s, std::span<const Ring> fixed, std::span<const Ring> moving,
                    std::span<kernel::Polygon> out) {
  std::size_t at = 0;
  for (std::size_t f = 0; f < fixed.size(); ++f)
    for (std::size_t g = 0; g < moving.size(); ++g, ++at) {
      kernel::Polygon& poly = out[at];
      poly.outer.clear();
      poly.holes.clear();
      if (fixed[f].empty() || moving[g].empty()) continue;
      pair_sum(s, f, g, poly.outer);
    }
}

// nfp_from_pieces with `moving` turned by cs first (when given).
std::vector<kernel::Polygon> nfp_of_pieces(std::span<const Ring> fixed, std::span<const Ring> moving,
                                           const std::optional<geometry::CosSin>& cs) {
  SumScratch& s = sum_scratch();
  lay_out_pieces(s, fixed, moving, cs);
  const std::size_t count = fixed.size() * moving.size();
  if (count <= 1) {
    std::vector<kernel::Polygon> out(count);
    pair_sums_into(s, fixed, moving, out);
    return out;
  }
  // The sums only feed the union: their rings keep their room for the next
  // (up to a few dozen of them; a larger run has sums of its own).
  constexpr std::size_t kept_sums = 64;
  std::vector<kernel::Polygon> own;
  if (count > kept_sums) own.resize(count);
  else if (s.sums.size() < count) s.sums.resize(count);
  const std::span<kernel::Polygon> sums(count > kept_sums ? own.data() : s.sums.data(), count);
  pair_sums_into(s, fixed, moving, sums);
  return unite_in_halves(sums);
}

}  // namespace

std::vector<kernel::Polygon> piece_pair_sums(std::span<const Ring> fixed, std::span<const Ring> moving) {
  SumScratch& s = sum_scratch();
  lay_out_pieces(s, fixed, moving, std::nullopt);
  std::vector<kernel::Polygon> out(fixed.size() * moving.size());
  pair_sums_into(s, fixed, moving, out);
  return out;
}

std::vector<kernel::Polygon> nfp_from_pieces(std::span<const Ring> fixed, std::span<const Ring> moving) {
  return nfp_of_pieces(fixed, moving, std::nullopt);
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
  nfp.polygons = nfp_of_pieces(fixed_pieces, moving_pieces,
                               geometry::rotation_cos_sin(moving_angle_deg - fixed_angle_deg));
  // The box of every exterior point, in one run from the first one on.
  const P* first = nullptr;
  for (const kernel::Polygon& poly : nfp.polygons)
    if (!poly.outer.empty()) {
      first = poly.outer.data();
      break;
    }
  if (!first) return nfp;
  nfp.nonempty = true;
  double lx = first->x, ly = first->y, hx = first->x, hy = first->y;
  for (const kernel::Polygon& poly : nfp.polygons)
    for (const P& v : poly.outer) {
      lx = std::min(lx, v.x);
      ly = std::min(ly, v.y);
      hx = std::max(hx, v.x);
      hy = std::max(hy, v.y);
    }
  nfp.box = {{lx, ly}, {hx, hy}};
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
