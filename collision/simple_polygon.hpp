// The engine's shape: a simple polygon in single precision, counter-clockwise,
// with what its construction computes (box, area, diameter, pole of
// inaccessibility), its optional fail-fast surrogate, and the operations the
// engine and the optimizer run on it (edges, containment, distances, moves).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "collision/primitives.hpp"
#include "kernel/box_index.hpp"
#include "collision/surrogate.hpp"
#include "collision/transformation.hpp"

namespace torvane::collision {

struct SimplePolygon {
  std::vector<Point> points;  // counter-clockwise, >= 3, distinct, no crossing edges
  Rect bbox;
  float area = 0.0f;      // > 0
  float diameter = 0.0f;  // largest distance between two vertices
  Circle poi;             // pole of inaccessibility
  std::optional<SPSurrogate> surrogate;
};

// Entry points: input errors as Input, broken invariants as Invariant.
Result<SimplePolygon> new_simple_polygon(std::vector<Point> points);
Result<SimplePolygon> polygon_from_rect(const Rect& r);
Result<Edge> polygon_edge(const SimplePolygon& poly, std::size_t k);
Result<const SPSurrogate*> polygon_surrogate(const SimplePolygon& poly);
// Crossing points of the given edge with polygon edges first .. last - 1.
Result<std::vector<Point>> edge_polygon_crossings(const SimplePolygon& poly, std::size_t first,
                                                  std::size_t last, const Edge& edge);
Result<float> min_border_distance(const SimplePolygon& poly, Point p, std::span<const Circle> circles);
Result<void> transform_polygon(SimplePolygon& poly, const Transformation& t);
// Overwrites dest (a copy of reference) with the transformed reference
// without allocating: the hot path of every candidate placement.
Result<void> transform_polygon_into(SimplePolygon& dest, const SimplePolygon& reference,
                                    const Transformation& t);
Result<SimplePolygon> transform_polygon_clone(const SimplePolygon& poly, const Transformation& t);

// Whether p lies in the polygon (a ray cast with approximate comparisons).
bool polygon_contains_point(const SimplePolygon& poly, Point p);

namespace inner {
// Without `measured`, the polygon is checked and oriented as always but gets
// no diameter (0) and no pole: for a shape the next step reads only for its
// points and area.
Result<SimplePolygon> new_simple_polygon(std::vector<Point> points, bool measured = true);
// The same for points already found distinct by the same test
// (has_equal_points), which it does not repeat.
Result<SimplePolygon> new_simple_polygon_of_distinct(std::vector<Point> points, bool measured = true);
// Whether two of the points are equal (==: -0 equals 0, a NaN coordinate
// equals nothing).
bool has_equal_points(std::span<const Point> points);
SimplePolygon polygon_from_rect(const Rect& r);
Edge polygon_edge(const SimplePolygon& poly, std::size_t k);
const SPSurrogate& polygon_surrogate(const SimplePolygon& poly);
std::vector<Point> edge_polygon_crossings(const SimplePolygon& poly, std::size_t first, std::size_t last,
                                          const Edge& edge);
float min_border_distance(const SimplePolygon& poly, Point p, std::span<const Circle> circles);
void transform_polygon(SimplePolygon& poly, const Transformation& t);
void transform_polygon_into(SimplePolygon& dest, const SimplePolygon& reference, const Transformation& t);
SimplePolygon transform_polygon_clone(const SimplePolygon& poly, const Transformation& t);
// The smallest box around the points, NaN coordinates skipped; fatal when degenerate.
Rect points_bbox(std::span<const Point> points);
// The diameter a measured polygon with these points gets: the largest
// distance between points of their convex hull.
float points_diameter(std::span<const Point> points);
// The same for points in the order of the hull's stable sort by x (see
// convex_hull_of_sorted).
float sorted_points_diameter(std::span<const Point> sorted);
// The largest distance between points of a hull, as the two above take it
// (fatal with fewer than two points or a NaN square).
float hull_points_diameter(std::span<const Point> hull);

// An index of the edges (k, k + 1 mod n) of a point list, for the queries
// that would otherwise read every edge; each answers exactly as the full scan.
// One user at a time (it keeps a scratch list and the edge nearest to the
// last point asked about).
class EdgeIndex {
 public:
  explicit EdgeIndex(std::span<const Point> points);
  const kernel::BoxIndex& boxes() const { return boxes_; }
  // polygon_contains_point on the points with that box; `work`, when given,
  // grows by the number of edges read.
  bool contains(std::span<const Point> points, const Rect& bbox, Point p, std::uint64_t* work = nullptr) const;
  // The least edge_distance_to_point over every edge, capped at the largest
  // finite f32 (as min_border_distance starts from it); NaN distances skipped.
  float min_edge_distance(std::span<const Point> points, const Rect& bbox, Point p) const;

 private:
  // Up to this many edges, the distance query reads flat lists of the edge
  // boxes (those of the tree; NaN for one that is not finite, which the tree
  // leaves out) instead of the tree.
  static constexpr std::size_t kFlatEdges = 256;

  kernel::BoxIndex boxes_;
  std::vector<double> x0_, y0_, x1_, y1_;  // padded to a multiple of 4
  mutable std::vector<std::uint32_t> hits_;
  mutable std::vector<double> gaps_;
  mutable std::uint32_t nearest_ = 0;
};
}  // namespace inner

}  // namespace torvane::collision
