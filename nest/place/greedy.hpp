// The final improvement pass over a finished layout (moving copies off the
// last sheet, re-packing the last sheet, re-placing the copies that reach
// farthest, alone and in pairs) and the selections it makes: copies on a
// sheet, nearest copies of other parts, reaches, pattern choices, the part
// with the most copies and the orientations each part may take.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/order.hpp"
#include "nest/place/place.hpp"
#include "nest/problem/orders.hpp"
#include "nest/problem/problem.hpp"
#include "nest/race/run_records.hpp"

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

// One layout of a sheet run with its score.
struct NestSolution {
  NestPlacements placements;  // one per instance
  LayoutScore score;
};

// Answers true to stop; asked between trials.
using GreedyStopTest = std::function<bool()>;

// The given solution or a better one by score_better. `cross_limit` is the
// cross limit the layout was made with. A stop returns the best so far at
// once.
NestSolution place_greedy(const NestProblem& problem, NestSolution solution, double cross_limit,
                          const GreedyStopTest& stop);

// The copies that `placements` leaves out, largest first, each placed by the
// one-part placer on the emptiest of the sheets the layout already uses that
// has room for it (the whole cross extent; with `committed`, on the first in
// sheet order that has room, as the layout's own sequence would); with
// `open_sheets`, one that
// fits on none of them opens a further sheet, up to the sheet limit, tried
// after the layout's own. Those that fit nowhere, or that a stop leaves,
// stay out. What is placed stays where it is.
// `committed`: the caches the placements were committed to, when the caller
// has them (a sequence cut short leaves them), so that the placer goes on
// from them instead of making each sheet's again. `placed`, when given, is
// handed the placements after each copy placed, so that a caller whose time
// runs out before the call returns keeps what was placed so far.
using PlacementsSink = std::function<void(const NestPlacements&)>;
NestPlacements place_missing_on_used_sheets(const NestProblem& problem, NestPlacements placements,
                                            const GreedyStopTest& stop, bool open_sheets = false,
                                            std::vector<PlacerCache> committed = {}, const PlacementsSink& placed = {});

// Re-places the listed copies (one or two; the first placed) on the first
// one's sheet around the others there, every orientation allowed. Kept, and
// true, when the new score is better, or equal with a gravity key sum of the
// listed copies lower by more than 1e-6.
bool reposition_items(const NestProblem& problem, NestSolution& solution, std::span<const std::uint64_t> items,
                      double cross_limit);

// The re-pack stage's cross limits before any lattice row heights, from the
// part area A on the last sheet: sqrt(A / 0.85), sqrt(A / 0.72),
// sqrt(A / 0.6), 0.82 upper, upper, each clamped into the bounds and dropped
// within 12 of a value already taken.
std::vector<double> repack_cross_limits(double area, double lower, double upper);

}  // namespace torvane::nest
