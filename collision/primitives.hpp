// The collision engine's small value types (point, edge, axis-aligned box,
// circle), their validating constructors and geometric tests, and the
// approximate and total-order comparisons of single-precision values.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>

#include "collision/fatal.hpp"

namespace torvane::collision {

struct Point {
  float x = 0.0f;
  float y = 0.0f;
  friend bool operator==(const Point&, const Point&) = default;
};

inline Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
inline Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
inline Point operator*(float s, Point a) { return {s * a.x, s * a.y}; }
inline float dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
inline float cross(Point a, Point b) { return a.x * b.y - a.y * b.x; }

// Identity of a point in hash sets: the bit patterns of x and then y.
struct PointBitsHash {
  std::size_t operator()(const Point& p) const noexcept;
};

// start != end when built by new_edge; the engine also builds rays directly.
struct Edge {
  Point start;
  Point end;
  friend bool operator==(const Edge&, const Edge&) = default;
};

// x_min < x_max and y_min < y_max when built by new_rect.
struct Rect {
  float x_min = 0.0f;
  float y_min = 0.0f;
  float x_max = 0.0f;
  float y_max = 0.0f;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Circle {
  Point center;
  float radius = 0.0f;
  friend bool operator==(const Circle&, const Circle&) = default;
};

// The validating constructors; each caller decides what a failure means.
Result<Edge> new_edge(Point start, Point end);
Result<Rect> new_rect(float x_min, float y_min, float x_max, float y_max);
Result<Circle> new_circle(Point center, float radius);

// Distance of a and b in representable values, saturating at 2147483647.
std::int32_t f32_ulp_distance(float a, float b);
// a == b, or within 2^-23 of each other, or at most 4 ulp apart; false for NaN.
bool f32_approx_eq(float a, float b);
// equivalent when approximately equal, otherwise by <; unordered with a NaN.
std::partial_ordering f32_approx_cmp(float a, float b);
// IEEE total order: -NaN < -inf < ... < -0 < +0 < ... < inf < NaN.
std::strong_ordering f32_total_cmp(float a, float b);

bool edges_intersect(const Edge& a, const Edge& b);
// a.end + t (a.start - a.end) where the edges intersect.
std::optional<Point> edge_collision_point(const Edge& a, const Edge& b);
float edge_distance_to_point(const Edge& e, Point p);
Point edge_centroid(const Edge& e);
Point rect_centroid(const Rect& r);

struct BorderDistance {
  bool inside = false;
  float distance = 0.0f;
};

// Entry points: a broken invariant comes back as an Invariant error.
// Upper right, upper left, lower left, lower right.
Result<std::array<Rect, 4>> rect_quadrants(const Rect& r);
Result<BorderDistance> circle_distance_to_border(const Circle& c, Point p);

// The same operations for code inside collision/: they call fatal().
namespace inner {
std::array<Rect, 4> rect_quadrants(const Rect& r);
BorderDistance circle_distance_to_border(const Circle& c, Point p);
}  // namespace inner

}  // namespace torvane::collision
