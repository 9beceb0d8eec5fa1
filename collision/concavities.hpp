// Closing narrow concavities of a collision shape: a short chord across a
// concavity's mouth replaces the stretch of outline behind it, when the area
// it adds is small. Repeated, best chord first, until none qualifies.
#pragma once

#include <cstddef>
#include <cstdint>

#include "collision/shape_modification.hpp"
#include "collision/simple_polygon.hpp"

namespace torvane::collision {

// A safety limit, not a rule of the closing: the number of elementary tests
// (chord tests, edge tests, area terms) one call may spend. An outline that
// keeps the loop busy for hours stops here, with the shape reached so far,
// which is valid and still covers the input, so collisions stay sound. A
// count rather than a clock keeps results reproducible. It is generous: real
// outlines of 2,000 vertices stay below a tenth of it.
inline constexpr std::uint64_t kConcavityWorkBudget = 200'000'000;

// Entry point: fails only on a broken invariant.
Result<SimplePolygon> close_concavities(const SimplePolygon& poly, ModificationMode mode,
                                        float concavity_distance_ratio, float concavity_area_ratio,
                                        std::uint64_t work_budget = kConcavityWorkBudget);

// What one call did, for tests and measurements.
struct ConcavityClosing {
  SimplePolygon shape;
  std::size_t closings = 0;
  std::uint64_t work = 0;     // elementary tests spent
  bool budget_spent = false;  // stopped by work_budget
};

namespace inner {
// `measured` as new_simple_polygon takes it, for a closed shape.
SimplePolygon close_concavities(const SimplePolygon& poly, ModificationMode mode, float concavity_distance_ratio,
                                float concavity_area_ratio, std::uint64_t work_budget = kConcavityWorkBudget,
                                bool measured = true);
ConcavityClosing close_concavities_counted(const SimplePolygon& poly, ModificationMode mode,
                                           float concavity_distance_ratio, float concavity_area_ratio,
                                           std::uint64_t work_budget = kConcavityWorkBudget, bool measured = true);
// The search of every pass from scratch, as the closing was first built:
// the reference the closing is held to in tests and measurements.
ConcavityClosing close_concavities_per_pass(const SimplePolygon& poly, ModificationMode mode,
                                            float concavity_distance_ratio, float concavity_area_ratio,
                                            std::uint64_t work_budget = kConcavityWorkBudget);
}  // namespace inner

}  // namespace torvane::collision
