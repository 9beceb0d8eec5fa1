// Piers: segments inside a polygon that back up the fail-fast poles where
// circles cover badly. A sweep of rays across the polygon gives candidate
// segments; piers are picked greedily by a loss over sample points.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "collision/simple_polygon.hpp"

namespace torvane::collision {

// The sweep: 200 translations x 90 angles of 2 degrees; a 100 x 100 sample grid.
inline constexpr int kPierTranslations = 200;
inline constexpr int kPierAngles = 90;
inline constexpr int kPierGrid = 100;

// Entry points: "no ray found" as Input, broken invariants as Invariant.
// Exactly count piers in order of choice; the same segment may recur. The
// polygon must be in its own coordinates, centroid at the origin.
Result<std::vector<Edge>> generate_piers(const SimplePolygon& poly, std::uint64_t count,
                                         std::span<const Circle> fail_fast_poles);
// The parts of the ray inside the polygon, each shortened about its middle.
Result<std::vector<Edge>> clip_ray(const SimplePolygon& poly, const Edge& ray);

namespace inner {
using RayClipper = std::function<std::vector<Edge>(const SimplePolygon&, const Edge&)>;
Result<std::vector<Edge>> generate_piers(const SimplePolygon& poly, std::uint64_t count,
                                         std::span<const Circle> fail_fast_poles);
// The same with the clipping of each ray given, so a test can see the sweep.
Result<std::vector<Edge>> generate_piers(const SimplePolygon& poly, std::uint64_t count,
                                         std::span<const Circle> fail_fast_poles, const RayClipper& clip);
std::vector<Edge> clip_ray(const SimplePolygon& poly, const Edge& ray);
}  // namespace inner

}  // namespace torvane::collision
