/*
 * Looks for the centre with the greatest clearance from a polygon's edges and from circles already
 * placed. Each cell is measured at its centre when it is queued, and find_pole takes cells first
 * in, first out, remembers the best centre and quarters those cells that could still beat it. One
 * edge index serves every cell of a search.
 */
#include "collision/pole_search.hpp"

#include <cmath>
#include <deque>
#include <optional>

#include "collision/f32_text.hpp"

namespace torvane::collision {
namespace inner {

Rect bounding_square(const Rect& b) {
  Rect s = b;
  float w = b.x_max - b.x_min;
  float h = b.y_max - b.y_min;
  if (w > h) {
    float grow = (w - h) / 2.0f;
    s.y_min = b.y_min - grow;
    s.y_max = b.y_max + grow;
  } else if (h > w) {
    float grow = (h - w) / 2.0f;
    s.x_min = b.x_min - grow;
    s.x_max = b.x_max + grow;
  }
  return s;
}

namespace {

bool outside_every_pole(Point c, std::span<const Circle> existing) {
  for (const Circle& pole : existing) {
    Point v = c - pole.center;
    if (!(dot(v, v) > pole.radius * pole.radius)) return false;
  }
  return true;
}

}  // namespace

PoleCell pole_cell(const SimplePolygon& poly, const EdgeIndex& edges, std::span<const Circle> existing,
                   const Rect& box, unsigned level) {
  Point c = rect_centroid(box);
  float w = box.x_max - box.x_min;
  float h = box.y_max - box.y_min;
  // No point of the box lies farther than this from its centre, so distance + radius bounds the
  // clearance anywhere in the cell.
  float radius = std::sqrt(w * w + h * h) / 2.0f;
  float d = edges.min_edge_distance(poly.points, poly.bbox, c);
  for (const Circle& pole : existing) {
    float e = inner::circle_distance_to_border(pole, c).distance;
    if (e < d) d = e;
  }
  bool inside = edges.contains(poly.points, poly.bbox, c) && outside_every_pole(c, existing);
  // d is an unsigned distance to the nearest border; the sign tells find_pole whether the centre
  // is usable.
  return PoleCell{box, level, radius, inside ? d : -d};
}

PoleCell pole_cell(const SimplePolygon& poly, std::span<const Circle> existing, const Rect& box,
                   unsigned level) {
  return pole_cell(poly, EdgeIndex(poly.points), existing, box, level);
}

Result<Circle> find_pole(const SimplePolygon& poly, std::span<const Circle> existing, const EdgeIndex* edges) {
  std::optional<EdgeIndex> own;
  if (!edges) edges = &own.emplace(poly.points);
  std::deque<PoleCell> queue;
  queue.push_back(pole_cell(poly, *edges, existing, bounding_square(poly.bbox), kPoleSearchLevels));
  std::optional<Point> best_center;
  // Starting at 0 with a strict comparison admits only centres strictly inside the free area; on a
  // tie the earlier cell stays.
  float best_distance = 0.0f;
  while (!queue.empty()) {
    PoleCell cell = queue.front();
    queue.pop_front();
    if (cell.distance > best_distance) {
      best_center = rect_centroid(cell.box);
      best_distance = cell.distance;
    }
    // A centre outside may still lead to a pole: distance -1 and radius 3 allow up to 2, so the
    // cell is split while the best is 1.5 and dropped once it is 2.
    if (cell.distance + cell.radius > best_distance && cell.level > 0) {
      for (const Rect& q : inner::rect_quadrants(cell.box))
        queue.push_back(pole_cell(poly, *edges, existing, q, cell.level - 1));
    }
  }
  if (!best_center)
    return input_error("no pole found with " + std::to_string(kPoleSearchLevels) +
                       " levels of recursion. Please check the input shape: " + point_list_debug(poly.points));
  return value_or_fatal(new_circle(*best_center, best_distance));
}

}  // namespace inner

Result<Circle> find_pole(const SimplePolygon& poly, std::span<const Circle> existing) {
  return guard_invariants([&] { return inner::find_pole(poly, existing); });
}

}  // namespace torvane::collision
