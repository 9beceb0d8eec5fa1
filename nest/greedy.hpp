// The selections of the final improvement pass: which copies lie on a sheet,
// the nearest copies of other parts, how far each copy reaches from the
// gather corner, the pattern choices to try, the part with the most copies,
// and the orientations each part may take in the pass.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/order.hpp"
#include "nest/orders.hpp"
#include "nest/problem.hpp"
#include "nest/run_records.hpp"

namespace torvane::nest {

// How far a placed copy sticks out from the gather corner: the larger of its
// two reaches that the gather uses (a NaN one ignored) plus 1e9 × its sheet.
double placement_reach(const NestProblem& problem, std::uint64_t instance, const NestPlacement& placement);

// Positions first + k of the placed entries on `sheet`, in order.
std::vector<std::uint64_t> placed_indices_on_sheet(const NestPlacements& placements, std::uint64_t first,
                                                   std::uint32_t sheet);

// (distance, position) of every placed copy of another part on the sheet of
// the copy at `current` (placed), in order.
std::vector<base::F64Pair> neighbour_distances(const NestPlacements& placements, std::uint64_t first,
                                               const NestProblem& problem, std::uint64_t current);

// (position, reach) of every placed copy, in order.
std::vector<ReachEntry> placed_reaches(const NestPlacements& placements, std::uint64_t first,
                                       const NestProblem& problem);

// present(first), ..., present(end - 1).
std::vector<std::optional<std::uint64_t>> choice_slots(std::uint64_t first, std::uint64_t end);

// The largest of counts[first .. end) and the start value, the later
// position winning ties.
std::pair<std::uint64_t, std::uint64_t> index_of_largest(std::span<const std::uint64_t> counts, std::uint64_t first,
                                                         std::uint64_t end, std::uint64_t start_value,
                                                         std::uint64_t start_position);

// Per part first .. end - 1: every orientation when it has no right-angle
// ones or a placed copy of it lies in another orientation, else its
// right-angle orientations.
std::vector<std::vector<std::uint64_t>> greedy_turn_candidates(const NestProblem& problem,
                                                               const NestPlacements& placements, std::uint64_t first,
                                                               std::uint64_t end);

}  // namespace torvane::nest
