// Scorers of whole layouts: the nester's own placements and finished output
// records become one LayoutScore (unplaced area, sheets used, and the gather
// box of the last used sheet), and the gravity key sum ranks placements by
// sheet and by distance from the gather corner.
#pragma once

#include <cstdint>
#include <span>

#include "nest/problem/problem.hpp"
#include "nest/race/run_records.hpp"
#include "nest/place/score.hpp"

namespace torvane::nest {

// One NestPlacement per instance, in the problem's instance order.
LayoutScore score_nest_placements(const NestProblem& problem, const NestPlacements& placements);

// The same over output records (one per instance): a placed record's box is
// its part's footprint turned by its rotation and moved to its position.
LayoutScore score_output_placements(const NestProblem& problem, std::span<const PlacedInstance> records);

// Sum over the listed placed instances of sheet × 1e9 + primary × 1000 +
// secondary, the distances of the instance's box from the gather edges,
// along the sheet's longer direction first.
double gravity_key_sum(const NestProblem& problem, std::span<const std::uint64_t> instances,
                       const NestPlacements& placements);

}  // namespace torvane::nest
