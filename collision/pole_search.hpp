// Pole search: the largest circle inside a polygon that stays clear of given
// circles, by breadth-first subdivision of the polygon's bounding square with
// pruning. It gives a polygon its pole of inaccessibility and the surrogate
// its poles.
#pragma once

#include <span>

#include "collision/simple_polygon.hpp"

namespace torvane::collision {

// The working cell of the search.
struct PoleCell {
  Rect box;
  unsigned level = 0;    // 10 for the first cell, one less per subdivision
  float radius = 0.0f;   // half the box's diagonal
  float distance = 0.0f; // clearance of the box's centre, negative outside
};

inline constexpr unsigned kPoleSearchLevels = 10;

// Entry point: the error "no pole found with ..." as Input, broken invariants as Invariant.
Result<Circle> find_pole(const SimplePolygon& poly, std::span<const Circle> existing);

namespace inner {
// The box grown to a square about its middle: the region the pole search
// subdivides (the pier search samples the same square).
Rect bounding_square(const Rect& b);
// `edges`, when given, indexes the polygon's edges; otherwise the search builds one.
Result<Circle> find_pole(const SimplePolygon& poly, std::span<const Circle> existing,
                         const EdgeIndex* edges = nullptr);
PoleCell pole_cell(const SimplePolygon& poly, std::span<const Circle> existing, const Rect& box,
                   unsigned level);
PoleCell pole_cell(const SimplePolygon& poly, const EdgeIndex& edges, std::span<const Circle> existing,
                   const Rect& box, unsigned level);
}  // namespace inner

}  // namespace torvane::collision
