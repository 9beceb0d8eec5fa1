#include "collision/narrow_pockets.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "collision/ring_boxes.hpp"
#include "kernel/predicates.hpp"

namespace torvane::collision::inner {
namespace {

using kernel::orient2d_sign;
using kernel::P;

// A chord or a projection range counts as narrower than 2 d only with this
// much to spare, so that rounding never lets a disc of radius d through.
constexpr double kNarrow = 1.0 - 1e-9;
// The arc's centre at least this many d from the chord (the chord at most
// 1.96 d): the tangents then meet at most 4.8 d deep, which keeps the
// triangle, and the box query that tests it, near the mouth.
constexpr double kLeastCentreHeight = 0.2;
// How much deeper than the tangents the new edges run (below): at least this
// angle, and enough that the ends of their offsets lie this many grid steps
// plus this share of the coordinates (some 30 units in the last place of a
// single) inside the other disc; and never steeper than this.
constexpr double kLeastTurn = 0.01;
constexpr double kInsideByGrid = 20.0;
constexpr double kInsideByUlps = 4e-6;
constexpr double kSteepest = 1.4;
// Spans tested for one start, longest first: on an outline where many
// spans pass the cheap tests and fail the triangle, the search stays linear.
constexpr std::size_t kTrianglesPerStart = 4;

double cross(P a, P b) { return a.x * b.y - a.y * b.x; }
double dot(P a, P b) { return a.x * b.x + a.y * b.y; }

float down(double v) { return std::nextafter(static_cast<float>(v), -std::numeric_limits<float>::infinity()); }
float up(double v) { return std::nextafter(static_cast<float>(v), std::numeric_limits<float>::infinity()); }

// A box in single precision that holds the points' box in double.
RingBox box_around(std::initializer_list<P> pts) {
  double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
  for (const P& p : pts) {
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
  return {down(x0), down(y0), up(x1), up(y1)};
}

bool on_segment_box(P a, P b, P p) {
  return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
         p.y <= std::max(a.y, b.y);
}

// Whether the closed segments p-q and r-s share a point.
bool segments_meet(P p, P q, P r, P s) {
  const int o1 = orient2d_sign(p, q, r), o2 = orient2d_sign(p, q, s);
  const int o3 = orient2d_sign(r, s, p), o4 = orient2d_sign(r, s, q);
  if (o1 * o2 < 0 && o3 * o4 < 0) return true;
  return (o1 == 0 && on_segment_box(p, q, r)) || (o2 == 0 && on_segment_box(p, q, s)) ||
         (o3 == 0 && on_segment_box(r, s, p)) || (o4 == 0 && on_segment_box(r, s, q));
}

// The closed triangle a, b, t, counter-clockwise.
struct Triangle {
  P a, b, t;
  bool holds(P p) const {
    return orient2d_sign(a, b, p) >= 0 && orient2d_sign(b, t, p) >= 0 && orient2d_sign(t, a, p) >= 0;
  }
  bool meets(P p, P q) const {
    return holds(p) || holds(q) || segments_meet(p, q, a, b) || segments_meet(p, q, b, t) ||
           segments_meet(p, q, t, a);
  }
  // Whether the segment from the corner a (or b) to o enters the triangle:
  // o in the closed cone of the triangle at that corner.
  bool enters_from_a(P o) const { return orient2d_sign(a, b, o) >= 0 && orient2d_sign(t, a, o) >= 0; }
  bool enters_from_b(P o) const { return orient2d_sign(a, b, o) >= 0 && orient2d_sign(b, t, o) >= 0; }
};

struct Pocket {
  std::size_t i, j;
  P t;
};

class PocketSearch {
 public:
  PocketSearch(std::span<const P> ring, double d)
      : ring_(ring), n_(ring.size()), d_(d), role_(ring.size(), kUntouched) {
    boxes_ = RingBoxes(n_, [&](std::uint32_t k) { return box_around({ring_[k], ring_[next(k)]}); });
  }

  std::vector<Pocket> run() {
    std::vector<Pocket> found;
    for (std::size_t i = 0; i < n_; ++i) {
      if (role_[i] == kRemoved) continue;
      Pocket p;
      if (!best_from(i, p)) continue;
      found.push_back(p);
      role_[i] = kEnd;
      for (std::size_t k = next(i); k != p.j; k = next(k)) role_[k] = kRemoved;
      role_[p.j] = kEnd;
      if (p.j < i) break;  // wrapped round: every vertex after i lies in this pocket
      i = p.j - 1;
    }
    return found;
  }

 private:
  static constexpr std::uint8_t kUntouched = 0, kEnd = 1, kRemoved = 2;

  std::size_t next(std::size_t k) const { return k + 1 == n_ ? 0 : k + 1; }
  std::size_t at(std::size_t i, std::size_t m) const { return (i + m) % n_; }

  // The pocket from i that spans the most edges, if any.
  bool best_from(std::size_t i, Pocket& out) const {
    const P a = ring_[i];
    const std::size_t max_edges = std::min(kPocketMaxEdges, n_ - 2);
    Pocket spans[kPocketMaxEdges + 1];
    std::size_t count = 0;
    double twice_area = 0.0;  // of the stretch a .. ring[i + m] closed by the chord
    for (std::size_t m = 2; m <= max_edges; ++m) {
      const std::size_t inside = at(i, m - 1);
      if (role_[inside] != kUntouched) break;
      twice_area += cross(ring_[inside] - a, ring_[at(i, m)] - a);
      if (role_[at(i, m)] == kRemoved) break;
      // The cheap tests first: a clockwise region, the mouth, the stretch's
      // two end edges leaving the triangle, then its width and its vertices;
      // the box query of the outline's other edges last.
      Pocket p;
      if (twice_area < 0.0 && mouth(i, m, p) && narrow(p, m)) spans[count++] = p;
    }
    for (std::size_t tried = 0; count > 0 && tried < kTrianglesPerStart; ++tried) {
      const Pocket& p = spans[--count];
      if (triangle_clear(p)) {
        out = p;
        return true;
      }
    }
    return false;
  }

  // The stretch from i to i + m: its projection onto the chord's line
  // narrower than 2 d, and its inner vertices strictly on the pocket's side
  // of the chord's line and outside the triangle.
  bool narrow(const Pocket& p, std::size_t m) const {
    const P a = ring_[p.i], chord = ring_[p.j] - a;
    const double w = std::sqrt(dot(chord, chord));
    const double limit = 2.0 * d_ * kNarrow;
    const P u{chord.x / w, chord.y / w};
    const Triangle tri{a, ring_[p.j], p.t};
    double lo = 0.0, hi = w;
    for (std::size_t k = 1; k < m; ++k) {
      const P q = ring_[at(p.i, k)];
      const double s = dot(q - a, u);
      lo = std::min(lo, s);
      hi = std::max(hi, s);
      if (orient2d_sign(a, ring_[p.j], q) <= 0 || tri.holds(q)) return false;
    }
    return hi - lo < limit;
  }

  // The tangent point T of the chord from i to i + m, when the chord is short
  // enough and the stretch's first and last edges leave the triangle
  // (i, T, i + m) at once.
  bool mouth(std::size_t i, std::size_t m, Pocket& out) const {
    const std::size_t j = at(i, m);
    const P a = ring_[i], b = ring_[j], chord = b - a;
    const double w = std::sqrt(dot(chord, chord));
    if (!(w > 0.0)) return false;
    const double h = std::sqrt(d_ * d_ - 0.25 * w * w);
    if (!(h >= kLeastCentreHeight * d_)) return false;
    // Into the pocket: left of the chord a -> b on a counter-clockwise ring.
    const P into{-chord.y / w, chord.x / w};
    const P mid = 0.5 * (a + b);
    const P centre = mid - h * into;  // of the arc of radius d through a and b
    // The two new edges leave a and b turned deeper than the tangents, by an
    // angle that sets the ends of their offsets well inside the other end's
    // disc: at the tangents both would end on the point where the two
    // discs' circles cross, a meeting of three curves at one point that
    // the overlay's grid and single precision fold into crossing edges.
    const double theta = std::asin(0.5 * w / d_);
    const double magnitude = std::max({std::fabs(a.x), std::fabs(a.y), std::fabs(b.x), std::fabs(b.y)});
    const double turn = std::max(kLeastTurn, (kInsideByGrid / kernel::overlay_scale + kInsideByUlps * magnitude) / w);
    if (!(theta + turn <= kSteepest)) return false;
    P t = mid + (0.5 * w * std::tan(theta + turn)) * into;
    t = {std::round(t.x * kernel::overlay_scale) / kernel::overlay_scale,
         std::round(t.y * kernel::overlay_scale) / kernel::overlay_scale};
    // T beyond both tangents, seen from the arc's centre.
    if (!(dot(t - a, centre - a) < 0.0) || !(dot(t - b, centre - b) < 0.0)) return false;
    if (orient2d_sign(a, b, t) <= 0) return false;
    const Triangle tri{a, b, t};
    if (tri.enters_from_a(ring_[next(i)]) || tri.enters_from_b(ring_[at(i, m - 1)])) return false;
    out = {i, j, t};
    return true;
  }

  // Whether the pocket's triangle meets the outline at the chord's ends alone.
  bool triangle_clear(const Pocket& p) const {
    const P a = ring_[p.i], b = ring_[p.j];
    const Triangle tri{a, b, p.t};
    const std::size_t before_a = p.i == 0 ? n_ - 1 : p.i - 1, before_b = p.j == 0 ? n_ - 1 : p.j - 1;
    bool clear = true;
    boxes_.visit(box_around({a, b, p.t}), [&](std::uint32_t k) {
      const P q0 = ring_[k], q1 = ring_[next(k)];
      if (k == before_a) clear = !tri.enters_from_a(q0);
      else if (k == p.i) clear = !tri.enters_from_a(q1);
      else if (k == before_b) clear = !tri.enters_from_b(q0);
      else if (k == p.j) clear = !tri.enters_from_b(q1);
      else clear = !tri.meets(q0, q1);
      return clear;
    });
    return clear;
  }

  std::span<const P> ring_;
  std::size_t n_;
  double d_;
  std::vector<std::uint8_t> role_;
  RingBoxes boxes_;
};

}  // namespace

kernel::Ring fill_narrow_pockets(std::span<const P> ring, double distance) {
  kernel::Ring out(ring.begin(), ring.end());
  if (ring.size() < 5 || !std::isfinite(distance) || !(distance > 0.0)) return out;
  const std::vector<Pocket> pockets = PocketSearch(ring, distance).run();
  if (pockets.empty()) return out;
  std::vector<std::uint8_t> removed(ring.size(), 0);
  std::vector<const P*> tangent_after(ring.size(), nullptr);
  for (const Pocket& p : pockets) {
    for (std::size_t k = (p.i + 1) % ring.size(); k != p.j; k = (k + 1) % ring.size()) removed[k] = 1;
    tangent_after[p.i] = &p.t;
  }
  out.clear();
  for (std::size_t k = 0; k < ring.size(); ++k) {
    if (removed[k]) continue;
    out.push_back(ring[k]);
    if (tangent_after[k]) out.push_back(*tangent_after[k]);
  }
  return out;
}

}  // namespace torvane::collision::inner
