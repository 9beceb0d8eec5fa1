// Generation of a polygon's fail-fast surrogate: its convex hull and hull
// area, poles added one by one until a stop rule holds, the leading poles
// that cover the asked share of the area, and the piers.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "collision/simple_polygon.hpp"
#include "collision/surrogate.hpp"

namespace torvane::collision {

using PoleStopRules = std::array<std::pair<std::uint64_t, float>, 3>;

// Pole generation never goes past this many poles.
inline constexpr std::size_t kMaxPoles = 1000;

// Entry points: input errors (the area ratio, "no pole found with ...",
// "no ray found") as Input, broken invariants (among them more than 1000
// poles) as Invariant.
Result<SPSurrogate> new_sp_surrogate(const SimplePolygon& poly, const SPSurrogateConfig& config);
// Gives the polygon its surrogate. Does nothing when the surrogate held was
// generated with a configuration equal to config; on error the polygon keeps
// what it held.
Result<void> generate_polygon_surrogate(SimplePolygon& poly, const SPSurrogateConfig& config);
// The poles: the polygon's poi first, then one pole search after another.
Result<std::vector<Circle>> generate_poles(const SimplePolygon& poly, const PoleStopRules& rules);

namespace inner {
Result<SPSurrogate> new_sp_surrogate(const SimplePolygon& poly, const SPSurrogateConfig& config);
Result<void> generate_polygon_surrogate(SimplePolygon& poly, const SPSurrogateConfig& config);
Result<std::vector<Circle>> generate_poles(const SimplePolygon& poly, const PoleStopRules& rules);
using PoleFinder = std::function<Result<Circle>(const SimplePolygon&, std::span<const Circle>)>;
// The same with the pole search given, so a test can reach the pole limit cheaply.
Result<std::vector<Circle>> generate_poles(const SimplePolygon& poly, const PoleStopRules& rules,
                                           const PoleFinder& find);
}  // namespace inner

}  // namespace torvane::collision
