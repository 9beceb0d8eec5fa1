/*
 * Carries out the geometry and float comparisons on which the collision code builds. Constructors
 * report bad values as input errors, whereas the functions in inner call fatal() and the entry
 * points at the end wrap them in guard_invariants. The approximate comparisons rest on an integer
 * key that ascends with the float, and edge_collision_point relies on edges_intersect having ruled
 * out a zero divisor.
 */
#include "collision/primitives.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "base/order.hpp"
#include "collision/f32_text.hpp"

namespace torvane::collision {
namespace {

constexpr float kEpsilon = 1.1920929e-7f;

// Negative floats have larger bit patterns the farther they lie below zero, so their bits are
// flipped; the others get the top bit set to rank above them. -0 gives 0x7fffffff and +0 gives
// 0x80000000, one step apart.
std::uint32_t order_key(float x) {
  std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
  return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
}

// The sum is taken in double because two large floats, such as 3e38 and 3e38, would overflow in
// single precision.
float midpoint(float a, float b) {
  return static_cast<float>((static_cast<double>(a) + static_cast<double>(b)) * 0.5);
}

}  // namespace

std::size_t PointBitsHash::operator()(const Point& p) const noexcept {
  std::uint64_t key = (static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(p.x)) << 32) |
                      std::bit_cast<std::uint32_t>(p.y);
  // splitmix64 finaliser: spreads the bits so nearby points do not cluster.
  key ^= key >> 30;
  key *= 0xbf58476d1ce4e5b9ull;
  key ^= key >> 27;
  key *= 0x94d049bb133111ebull;
  key ^= key >> 31;
  return static_cast<std::size_t>(key);
}

Result<Edge> new_edge(Point start, Point end) {
  if (start == end)
    return input_error("degenerate edge, " + point_debug(start) + " == " + point_debug(end));
  return Edge{start, end};
}

Result<Rect> new_rect(float x_min, float y_min, float x_max, float y_max) {
  // Written as a negation so that a NaN bound is refused too, along with boxes of zero width or
  // height.
  if (!(x_min < x_max && y_min < y_max))
    return input_error("invalid rectangle, x_min: " + f32_plain(x_min) + ", x_max: " +
                       f32_plain(x_max) + ", y_min: " + f32_plain(y_min) +
                       ", y_max: " + f32_plain(y_max));
  return Rect{x_min, y_min, x_max, y_max};
}

Result<Circle> new_circle(Point center, float radius) {
  if (!std::isfinite(radius) || radius < 0.0f)
    return input_error("invalid circle radius: " + f32_plain(radius));
  if (!std::isfinite(center.x) || !std::isfinite(center.y))
    return input_error("invalid circle center: " + point_debug(center));
  return Circle{center, radius};
}

std::int32_t f32_ulp_distance(float a, float b) {
  auto diff = static_cast<std::int32_t>(order_key(a) - order_key(b));
  // The minimum has no positive counterpart, so it must be caught before the negation below.
  if (diff == std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::max();
  return diff < 0 ? -diff : diff;
}

bool f32_approx_eq(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return false;
  // The absolute bound serves values near zero, where 0 and 1e-8 are many ulps apart; the ulp
  // bound serves large ones, since neighbours near 1000 already differ by about 0.00006.
  return a == b || std::fabs(a - b) <= kEpsilon || f32_ulp_distance(a, b) < 5;
}

// Equivalence here is not transitive: 0 matches 1e-7 and 1e-7 matches 2e-7, yet 0 is less than
// 2e-7. It is therefore no ordering for a sort.
std::partial_ordering f32_approx_cmp(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return std::partial_ordering::unordered;
  if (f32_approx_eq(a, b)) return std::partial_ordering::equivalent;
  return a < b ? std::partial_ordering::less : std::partial_ordering::greater;
}

std::strong_ordering f32_total_cmp(float a, float b) { return base::total_cmp(a, b); }

bool edges_intersect(const Edge& a, const Edge& b) {
  if (std::max(std::min(a.start.x, a.end.x), std::min(b.start.x, b.end.x)) >
          std::min(std::max(a.start.x, a.end.x), std::max(b.start.x, b.end.x)) ||
      std::max(std::min(a.start.y, a.end.y), std::min(b.start.y, b.end.y)) >
          std::min(std::max(a.start.y, a.end.y), std::max(b.start.y, b.end.y)))
    return false;
  Point d1 = a.end - a.start;
  Point d2 = b.end - b.start;
  float den = d1.x * d2.y - d1.y * d2.x;
  // Parallel edges count as not intersecting, even when they lie on one line and overlap.
  if (den == 0.0f) return false;
  Point p = a.end - b.end;
  // t runs from a.end back to a.start, and u likewise along b. For a from (0,0) to (4,0) and b
  // from (1,-1) to (1,1), den is 8, t is 0.75 and u is 0.5, which puts the crossing at (1,0).
  float t = (p.x * d2.y - p.y * d2.x) / den;
  float u = (p.x * d1.y - p.y * d1.x) / den;
  return t >= 0.0f && t <= 1.0f && u >= 0.0f && u <= 1.0f;
}

std::optional<Point> edge_collision_point(const Edge& a, const Edge& b) {
  if (!edges_intersect(a, b)) return std::nullopt;
  Point d1 = a.end - a.start;
  Point d2 = b.end - b.start;
  float den = d1.x * d2.y - d1.y * d2.x;
  Point p = a.end - b.end;
  float t = (p.x * d2.y - p.y * d2.x) / den;
  return a.end + t * (a.start - a.end);
}

float edge_distance_to_point(const Edge& e, Point p) {
  Point d = e.end - e.start;
  float len_sq = dot(d, d);
  Point nearest = e.start;
  // An edge of zero length keeps its start as the nearest point, which avoids dividing by zero.
  // Otherwise t is clamped to the segment: a value of 1.5 selects the end.
  if (len_sq != 0.0f) {
    float t = dot(p - e.start, d) / len_sq;
    if (t < 0.0f) nearest = e.start;
    else if (t > 1.0f) nearest = e.end;
    else nearest = e.start + t * d;
  }
  Point v = p - nearest;
  return std::sqrt(dot(v, v));
}

Point edge_centroid(const Edge& e) {
  return {midpoint(e.start.x, e.end.x), midpoint(e.start.y, e.end.y)};
}

Point rect_centroid(const Rect& r) { return {midpoint(r.x_min, r.x_max), midpoint(r.y_min, r.y_max)}; }

namespace inner {

// The quadrants share one rounded centre, so they meet without gaps. A box so thin that its
// midpoint rounds onto a side gives an empty quadrant, which new_rect refuses and value_or_fatal
// makes fatal.
std::array<Rect, 4> rect_quadrants(const Rect& r) {
  Point c = rect_centroid(r);
  return {value_or_fatal(new_rect(c.x, c.y, r.x_max, r.y_max)),
          value_or_fatal(new_rect(r.x_min, c.y, c.x, r.y_max)),
          value_or_fatal(new_rect(r.x_min, r.y_min, c.x, c.y)),
          value_or_fatal(new_rect(c.x, r.y_min, r.x_max, c.y))};
}

BorderDistance circle_distance_to_border(const Circle& c, Point p) {
  Point v = p - c.center;
  float d = std::sqrt(dot(v, v));
  if (std::isnan(d) || std::isnan(c.radius)) fatal("circle border distance is NaN");
  // A point on the border counts as inside with distance 0, and the distance is never negative on
  // either side.
  if (c.radius >= d) return {true, c.radius - d};
  return {false, d - c.radius};
}

}  // namespace inner

Result<std::array<Rect, 4>> rect_quadrants(const Rect& r) {
  return guard_invariants([&] { return inner::rect_quadrants(r); });
}

Result<BorderDistance> circle_distance_to_border(const Circle& c, Point p) {
  return guard_invariants([&] { return inner::circle_distance_to_border(c, p); });
}

}  // namespace torvane::collision
