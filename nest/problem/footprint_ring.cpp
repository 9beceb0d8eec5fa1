#include "nest/problem/footprint_ring.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "nest/problem/plane_math.hpp"

namespace torvane::nest {

namespace {

using kernel::P;

// hypot(d) > 1e-9 for the close, odd and NaN cases: hypot(d) is at least
// the larger of |d.x| and |d.y| and, rounded, below 1.5 times it.
[[gnu::noinline]] bool longer_than_1e9_slow(P d) {
  if (std::isnan(d.x) || std::isnan(d.y)) return std::hypot(d.x, d.y) > 1e-9;
  const double m = std::max(std::abs(d.x), std::abs(d.y));
  if (m > 1e-9) return true;
  if (m < 6e-10) return false;
  return std::hypot(d.x, d.y) > 1e-9;
}

// hypot(d) > 1e-9 without hypot in all but the closest cases: one side
// longer than 1e-9 with the other a number settles it.
inline bool longer_than_1e9(P d) {
  const double ax = std::abs(d.x), ay = std::abs(d.y);
  if ((ax > 1e-9 && !std::isnan(ay)) || (ay > 1e-9 && !std::isnan(ax))) return true;
  return longer_than_1e9_slow(d);
}

// Sign of (b - a) × (c - a).
double side(P a, P b, P c) { return cross(b - a, c - a); }

void close_ring(Ring& r) {
  if (!r.empty() && !(r.front() == r.back())) r.push_back(r.front());
}

// The points of one arc segment after its start vertex (see the header).
void emit_arc(Ring& out, P start, P end, double bulge, double tolerance) {
  const P chord = end - start;
  const double len = std::hypot(chord.x, chord.y);
  if (std::abs(bulge) < 1e-12 || len < 1e-9) return;
  const double sweep = 4.0 * std::atan(bulge);
  const double k = (1.0 - bulge * bulge) / (4.0 * bulge);
  const P centre = start + 0.5 * chord + k * P{-chord.y, chord.x};
  const double r = len * (1.0 + bulge * bulge) / (4.0 * std::abs(bulge));
  const double a0 = std::atan2(start.y - centre.y, start.x - centre.x);
  const double m = tolerance / r;
  if (bulge > 0) {
    const double step = std::min(2.0 * std::acos(1.0 / (m + 1.0)), 2.0 * std::numbers::pi / 3.0);
    const int n = std::max(static_cast<int>(std::ceil(std::abs(sweep) / step)), 1);
    const double big = r / std::cos(sweep / (2.0 * n));
    for (int i = 0; i < n; ++i) {
      const double a = a0 + sweep * (i + 0.5) / n;
      out.push_back({centre.x + big * std::cos(a), centre.y + big * std::sin(a)});
    }
  } else {
    const double step = 2.0 * std::acos(1.0 - std::min(m, 1.0));
    const int n = std::max(static_cast<int>(std::ceil(std::abs(sweep) / step)), 1);
    for (int i = 1; i < n; ++i) {
      const double a = a0 + sweep * i / n;
      out.push_back({centre.x + r * std::cos(a), centre.y + r * std::sin(a)});
    }
  }
}

// The chord prev-next of a notch vertex j is clear: no other edge crosses it
// and no other vertex lies in the triangle prev, next, j or on its boundary.
bool chord_is_clear(const Ring& ring, std::size_t prev, std::size_t j, std::size_t next) {
  const std::size_t n = ring.size();
  const P a = ring[prev], b = ring[next], c = ring[j];
  for (std::size_t k = 0; k < n; ++k) {
    if (k == prev || k == j || k == next) continue;
    const std::size_t k1 = (k + 1) % n;
    const P p = ring[k], q = ring[k1];
    if (k1 != prev && k1 != j && k1 != next) {
      const double s1 = side(p, q, a), s2 = side(p, q, b);
      const double s3 = side(a, b, p), s4 = side(a, b, q);
      if (((s1 > 0 && s2 < 0) || (s1 < 0 && s2 > 0)) && ((s3 > 0 && s4 < 0) || (s3 < 0 && s4 > 0))) return false;
    }
    // Inside or on the triangle prev, next, j (counter-clockwise).
    if (side(a, b, p) >= 0 && side(b, c, p) >= 0 && side(c, a, p) >= 0) return false;
  }
  return true;
}

}  // namespace

std::vector<std::uint8_t> ring_keep_flags(std::span<const P> ring, double scale, std::size_t first, std::size_t end) {
  const std::size_t n = ring.size();
  std::vector<std::uint8_t> flags;
  flags.reserve(end > first ? end - first : 0);
  for (std::size_t i = first; i < end; ++i) {
    const P d1 = ring[i] - ring[(i + n - 1) % n];
    const P d2 = ring[(i + 1) % n] - ring[i];
    const bool long_enough = longer_than_1e9(d1);
    const bool turns = std::abs(d1.x * d2.y - d1.y * d2.x) > scale * 1e-12 * scale;
    flags.push_back(long_enough && turns ? 1 : 0);
  }
  return flags;
}

namespace {

// The vertex v between `before` and `after` repeats its predecessor or lies
// on the line through its neighbours, for a ring whose box is `scale` wide.
inline bool drops_vertex(P before, P v, P after, double scale) {
  const P d1 = v - before;
  const P d2 = after - v;
  return !(std::abs(d1.x * d2.y - d1.y * d2.x) > scale * 1e-12 * scale && longer_than_1e9(d1));
}

// The box of a ring as the walk below keeps it.
struct BoxSide {
  double value = 0.0;
  std::size_t on = 0;  // vertices on the side
};
struct RingBox {
  BoxSide lo_x, hi_x, lo_y, hi_y;
};

// True when the ring of box `b` (see the header) has a vertex to drop. A
// ring with a point that is not a number answers true: the cross product at
// that point is not a number either.
bool any_vertex_drops(std::span<const P> ring, const kernel::Rect& b) {
  const std::size_t n = ring.size();
  const double s = std::max({b.max.x - b.min.x, b.max.y - b.min.y, 1.0});
  const double bound = s * 1e-12 * s;
  // Each edge is found once and serves both of its ends.
  const auto drops = [&](P d1, P d2) {
    return !(std::abs(d1.x * d2.y - d1.y * d2.x) > bound && longer_than_1e9(d1));
  };
  P d1 = ring[0] - ring[n - 1];
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const P d2 = ring[i + 1] - ring[i];
    if (drops(d1, d2)) return true;
    d1 = d2;
  }
  return drops(d1, ring[0] - ring[n - 1]);
}

}  // namespace

kernel::Rect running_box(std::span<const P> ring) {
  if (ring.empty()) return {};
  double lx = ring[0].x, hx = lx, ly = ring[0].y, hy = ly;
  for (const P& p : ring) {
    lx = p.x < lx ? p.x : lx;
    hx = p.x > hx ? p.x : hx;
    ly = p.y < ly ? p.y : ly;
    hy = p.y > hy ? p.y : hy;
  }
  return {{lx, ly}, {hx, hy}};
}

std::size_t drop_redundant_vertices_in_place(std::span<P> ring) {
  return drop_redundant_vertices_in_place(ring, running_box(ring));
}

std::size_t drop_redundant_vertices_in_place(std::span<P> ring, const kernel::Rect& running) {
  // Removing the lowest redundant vertex and flagging afresh, one vertex at
  // a time, without a pass per removal: a removal changes only the flags of
  // its two neighbours, and the box (and with it the collinearity bound) can
  // only shrink, so every vertex below the walk stays kept. The walk steps
  // back to the lowest changed neighbour and goes on from there.
  //
  // The ring left is the kept stretch ring[lo, k) followed by the stretch
  // ring[i, n) not yet walked (k <= i), the walk standing on ring[i]. A kept
  // vertex stepped back to moves from the top of the kept stretch into the
  // slot the removed vertex leaves, so the ring's order never changes.
  const std::size_t n = ring.size();
  if (n < 3) return n;
  // Most rings (the sums of convex pieces above all) have nothing to drop:
  // one look at every vertex with its first neighbours settles them.
  if (!any_vertex_drops(ring, running)) return n;
  // Without points that are not numbers the running box is the box, and only
  // its sides' counts are missing.
  RingBox box{{running.min.x, 0}, {running.max.x, 0}, {running.min.y, 0}, {running.max.y, 0}};
  std::size_t lo = 0, k = 0, i = 0, count = n;
  // The box of the vertices left (a coordinate that is not a number counts
  // only on the first vertex left, where it spoils that side), with how many
  // vertices lie on each of its sides: it is found again only when the last
  // vertex on a side goes.
  using Side = BoxSide;
  auto& [lo_x, hi_x, lo_y, hi_y] = box;
  const auto find_box = [&] {
    bool any_x = false, any_y = false;
    const auto visit = [&](const P& p) {
      const auto take = [](Side& s, double v, bool first, bool lower) {
        if (first || (lower ? v < s.value : v > s.value)) s = {v, 1};
        else if (v == s.value) ++s.on;
      };
      if (!std::isnan(p.x)) {
        take(lo_x, p.x, !any_x, true);
        take(hi_x, p.x, !any_x, false);
        any_x = true;
      }
      if (!std::isnan(p.y)) {
        take(lo_y, p.y, !any_y, true);
        take(hi_y, p.y, !any_y, false);
        any_y = true;
      }
    };
    for (std::size_t t = lo; t < k; ++t) visit(ring[t]);
    for (std::size_t t = i; t < n; ++t) visit(ring[t]);
  };
  bool numbers = true;
  for (const P& p : ring) {
    numbers &= p.x == p.x && p.y == p.y;
    lo_x.on += p.x == lo_x.value;
    hi_x.on += p.x == hi_x.value;
    lo_y.on += p.y == lo_y.value;
    hi_y.on += p.y == hi_y.value;
  }
  if (!numbers) {
    box = {};
    find_box();
  }
  const auto scale = [&] {
    const P& h = k > lo ? ring[lo] : ring[i];
    return std::max({std::isnan(h.x) ? h.x : hi_x.value - lo_x.value, std::isnan(h.y) ? h.y : hi_y.value - lo_y.value,
                     1.0});
  };
  // The scale changes only with the head or the box, both on a removal.
  double box_scale = scale();
  // After `p` has left the ring.
  const auto removed = [&](const P p) {
    --count;
    bool lost = false;
    for (Side* s : {&lo_x, &hi_x})
      if (p.x == s->value) lost |= --s->on == 0;
    for (Side* s : {&lo_y, &hi_y})
      if (p.y == s->value) lost |= --s->on == 0;
    if (lost) find_box();
    box_scale = scale();
  };
  while (count >= 3) {
    // count >= 3: with nothing kept ring[i] has the last vertex before it,
    // and on the last vertex something is kept.
    const P& before = k > lo ? ring[k - 1] : ring[n - 1];
    const P& after = i + 1 < n ? ring[i + 1] : ring[lo];
    if (!drops_vertex(before, ring[i], after, box_scale)) {
      ring[k++] = ring[i++];
      if (i == n) break;
      continue;
    }
    const bool first = k == lo, last = i + 1 == n;
    const P p = ring[i++];
    removed(p);
    if (first) continue;  // the next vertex is the first one now
    if (!last) {
      ring[--i] = ring[--k];  // back to the kept predecessor
      continue;
    }
    // The last vertex went: the first one has a new predecessor.
    while (count >= 3 && drops_vertex(ring[k - 1], ring[lo], ring[lo + 1], box_scale)) {
      const P h = ring[lo++];
      removed(h);
    }
    ring[--i] = ring[--k];  // on to the last vertex left
  }
  // Kept stretch, then the stretch not walked, to the front.
  std::size_t out = 0;
  for (std::size_t t = lo; t < k; ++t) ring[out++] = ring[t];
  for (std::size_t t = i; t < n; ++t) ring[out++] = ring[t];
  return out;
}

Ring drop_redundant_vertices(Ring ring) {
  ring.resize(drop_redundant_vertices_in_place(ring));
  return ring;
}

Ring flatten_arcs_outward(const kernel::Pline& pl, double tolerance) {
  const kernel::Pline split = kernel::split_wide_arcs(pl);
  const auto& v = split.vertices;
  Ring out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const P start = kernel::vertex_point(v[i]);
    out.push_back(start);
    emit_arc(out, start, kernel::vertex_point(v[(i + 1) % v.size()]), v[i].bulge, tolerance);
  }
  return drop_redundant_vertices(std::move(out));
}

Ring fill_shallow_notches(Ring ring, double tolerance) {
  bool removed = true;
  while (removed && ring.size() > 3) {
    removed = false;
    for (std::size_t j = 0; j < ring.size() && ring.size() >= 4;) {
      const std::size_t n = ring.size();
      const std::size_t prev = (j + n - 1) % n;
      const std::size_t next = (j + 1) % n;
      const bool right_turn = cross(ring[j] - ring[prev], ring[next] - ring[j]) < 0;
      if (right_turn && kernel::point_segment_distance(ring[j], ring[prev], ring[next]).distance <= tolerance &&
          chord_is_clear(ring, prev, j, next)) {
        ring.erase(ring.begin() + static_cast<std::ptrdiff_t>(j));
        removed = true;
        continue;  // the vertex now at j is looked at next
      }
      ++j;
    }
  }
  return drop_redundant_vertices(std::move(ring));
}

std::vector<kernel::Polygon> rect_polygon(const kernel::Rect& b) {
  return {kernel::Polygon{{b.min, {b.max.x, b.min.y}, b.max, {b.min.x, b.max.y}, b.min}, {}}};
}

kernel::Polygon ring_to_polygon(std::span<const P> points) {
  kernel::Polygon poly;
  poly.outer.assign(points.begin(), points.end());
  if (!points.empty()) poly.outer.push_back(points.front());
  return poly;
}

kernel::Polygon make_closed_polygon(Ring outer, std::vector<Ring> holes) {
  close_ring(outer);
  for (Ring& h : holes) close_ring(h);
  return {std::move(outer), std::move(holes)};
}

}  // namespace torvane::nest
