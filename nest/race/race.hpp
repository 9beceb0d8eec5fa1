// The main sheet runner of an arrange: the randomised search and, where the
// sheet allows it, the packing optimizer race on their own threads within the
// time budget; then one greedy pass over the search's best, the optimizer's
// layout refined, and the first candidate that passes layout validation is
// returned, or simple rows with a warning.
//
// Unlike a race that drops the sequence the budget cut short when no layout
// was finished, this one keeps the copies that sequence placed (when they
// pass the same validation) and finishes the attempt (see below).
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
// final pass and the validation to end by then, and a strategy thread that
// has not ended soon after its work had to (a search starved in the idle
// class, an optimizer slow to see the stop) is not waited for: it ends on
// its own later, and the race answers with the best layout the shared
// state holds. A run by steps (NestInput steps) is the search's alone and
// ends with its work.
//
// Until the search has a layout the race's progress reports carry the
// optimizer's latest, so that the first report does not wait for the
// search (slow, or yielding to the optimizer's pools).
//
// When the pace of the search's first sequences says none will be complete
// by the deadline, the search ends there, and its thread finishes the
// furthest partial attempt in the time left: the missing copies go onto the
// attempt's sheets by the one-part placer, from the placer state the
// sequence left (on the first sheet in order with room; emptiest sheet
// first without that state), a further sheet opened for a copy that fits on
// none of them; what is still missing
// at the end goes to rows on those sheets around the placed copies, and only
// what the rows cannot put there to rows on further sheets. The rows
// warning comes only when rows placed something.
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
// shape): the seed, a copy of the input, the race's stop flag, the listener
// that hears each improved layout (unplaced area, placed box in the gather
// corner) and the progress sink that hears the same layouts as progress
// records (the race reports them while the search has no layout). An error
// value (a broken invariant of the optimizer) counts as a thread that ended
// without a result. The race may leave a call that has not returned soon
// after the stop flag is set running on its own: what it captures must
// outlive it.
using RaceOptimizer = std::function<collision::Result<NestOutcome>(
    std::uint64_t seed, NestInput input, const std::atomic<bool>& stop, const PalliskListener& listener,
    const ArrangeProgressCallback& progress)>;

// The seed of the race's optimizer run `run`: the race's own for the first,
// a mix of it for the others.
std::uint64_t optimizer_run_seed(std::uint64_t seed, std::size_t run);

// nest_with_pallisk with the race's progress sink.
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

// A partial attempt (no record validates: every copy in rows) finished on
// its own sheets: its missing copies placed there by the one-part placer
// (place_missing_on_used_sheets: from `caches` when given, else emptiest
// sheet first), a further sheet opened (up to the sheet limit) for one that
// fits on none of them, until `stop`; then what is still missing
// in rows on the attempt's sheets around its copies, and only what fits
// there nowhere in rows on further sheets. The rows warning when the rows
// placed something; not stopped, no progress. `caches`: the placer's sheet
// caches the partial placements were committed to, when kept. `placed`,
// when given, is handed the attempt after each copy the placer adds.
NestOutcome finish_partial_attempt(const NestInput& input, const NestProblem& problem, const NestPlacements& partial,
                                   const std::function<bool()>& stop, std::vector<PlacerCache> caches = {},
                                   const std::function<void(const NestPlacements&)>& placed = {});

// The race. `optimizer` empty: the search alone.
NestOutcome race_strategies(NestInput input, const ArrangeProgressCallback& progress, std::uint64_t seed,
                            const std::atomic<bool>& cancel, const RaceOptimizer& optimizer = pallisk_race_optimizer());

}  // namespace torvane::nest
