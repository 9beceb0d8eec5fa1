// The main sheet runner of an arrange: the randomised search and, where the
// sheet allows it, the packing optimizer race on their own threads within the
// time budget; then one greedy pass over the search's best, the optimizer's
// layout refined, and the first candidate that passes layout validation is
// returned, or simple rows with a warning.
//
// Unlike a race that drops the sequence the budget cut short when no layout
// was finished, this one keeps the copies that sequence placed (when they
// pass the same validation), places the copies it had not reached on the
// sheets it uses wherever the one-part placer finds room, and lays only the
// rest in rows, on the sheets after them; the rows warning comes only when
// the rows placed something.
//
// Unlike a race that ends once the optimizer has not improved its layout by
// the race's measure for a while, this one lets the optimizer run the plan it
// made for the time it was handed (its compression last): the race ends
// early only when the search has ended and the optimizer has returned.
//
// Besides the time limit and a cancel, one thing ends the race early: a
// layout of either strategy that reaches the area bound (area_bound_length),
// a proven optimum, after which no layout can be shorter.
//
// The whole race answers within T: the strategies stop early enough for the
// final pass and the validation to end by then. A run by steps (NestInput
// steps) is the search's alone and ends with its work.
//
// Unlike a race that stops both strategies before one final pass over both
// layouts, this one gives the optimizer the time that pays: the search stops
// at the timing's deadline and runs its greedy pass on its own thread, while
// the optimizer goes on until half of the pass's budget is left, for the
// compaction of its layout; and where the CPUs are too few for the
// optimizer's pool and the search both, the search yields to the pool
// (run_threads).
//
// Where the CPUs hold two optimizer pools (run_threads), two optimizer runs
// of their own seeds (optimizer_run_seed) race beside the search, and the
// better of their layouts is the one compacted and offered.
//
// Unlike a race that gives up when a strategy thread cannot be started, this
// one always returns one record per item: when the search thread cannot
// start, the search runs on the calling thread without the optimizer (the
// deadline as before); when only the optimizer thread cannot start, the race
// goes on without it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "base/clock.hpp"
#include "collision/fatal.hpp"
#include "nest/race/pallisk.hpp"
#include "nest/race/race_shared.hpp"
#include "nest/race/run_records.hpp"

namespace torvane::nest {

// The optimizer strategy as the race calls it (the optimizer adapter's
// shape): the seed, a copy of the input, the race's stop flag and the
// listener that hears each improved layout (unplaced area, placed box in the
// gather corner). An error value (a broken invariant of the optimizer) counts
// as a thread that ended without a result.
using RaceOptimizer = std::function<collision::Result<NestOutcome>(
    std::uint64_t seed, NestInput input, const std::atomic<bool>& stop, const PalliskListener& listener)>;

// The seed of the race's optimizer run `run`: the race's own for the first,
// a mix of it for the others.
std::uint64_t optimizer_run_seed(std::uint64_t seed, std::size_t run);

// nest_with_pallisk with a progress sink that drops everything.
RaceOptimizer pallisk_race_optimizer();

// The optimizer runs beside the search: no fixed items, at least 2 items, at
// least 3 whole seconds, and the items' footprints within the usable area.
bool race_uses_optimizer(const NestInput& input, const NestProblem& problem);

// The race timing from the start instant: the search's deadline start + T
// less the final pass's budget and the race's tail (the optimizer's end is
// half that budget later), search stall 0.25 T
// within [1 s, 20 s], race stall 0.35 T within [1.5 s, 40 s], the search
// threads of run_threads over the CPUs the process may use (8 in a run by
// steps), phased; a run by steps carries its steps over a span of T.
RaceTiming race_timing(const NestInput& input, base::SteadyInstant start, std::uint64_t seed, bool use_optimizer);

// The final greedy pass's budget: min(0.1 T, 1.5 s), inside T.
std::chrono::nanoseconds final_pass_budget(const NestInput& input);

// What the race keeps of T after the final pass for its records and their
// validation: min(0.04 T, 0.2 s).
std::chrono::nanoseconds race_tail(const NestInput& input);

// The strip length at which a layout is a proven optimum, for a strip
// gather (left: along x, bottom: along y): no layout of the copies'
// footprints is shorter than their area over the sheet's fixed side; within
// the collision engine's allowance (0.005 on each side of each copy: 0.01
// for every copy and for the two ends) a layout is at that bound. None for
// a corner gather, whose measure is not a length, or without copies.
std::optional<double> area_bound_length(const NestInput& input, const NestProblem& problem);

// The score is of a layout that places every copy on one sheet within
// `bound` along the strip (a strip gather's gather score is that length).
bool reaches_area_bound(const LayoutScore& score, double bound);

// The race. `optimizer` empty: the search alone.
NestOutcome race_strategies(NestInput input, const ArrangeProgressCallback& progress, std::uint64_t seed,
                            const std::atomic<bool>& cancel, const RaceOptimizer& optimizer = pallisk_race_optimizer());

}  // namespace torvane::nest
