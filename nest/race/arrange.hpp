// The nester's entry: one arrange run over as many sheets as the input
// allows, with the passes around the sheet runs: small copies nested inside
// the holes of larger ones, identical copies grouped into blocks that share
// their cuts (the best of the candidate groupings, then retries with
// unplaced blocks split or dissolved), the main sheet run, and the assembly
// of one placement per copy with the utilization over the sheets used.
//
// A holed part that fits on no sheet (no allowed turn of its footprint lies
// within the usable area) hosts no hole fill: its copies stay unplaced, and
// the copies that would have gone into its holes are nested as any others.
// The holes are filled again while the sheet runs work, on every CPU count
// (on a CPU of their own from 3, else beside the runs at a lower priority),
// keeping a host's new fill only when it holds more. While the holes pass
// works (up to a second before the sheet runs start), a first layout of
// every copy is made beside it on two CPUs or more, and the progress
// reports it: the copies it placed by four fifths of the pass's budget. On
// one CPU, where that layout would take the pass's CPU, the progress reports
// every copy in simple rows instead, before the pass starts.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <unordered_set>

#include "nest/patterns/blocks.hpp"
#include "nest/race/run_records.hpp"
#include "nest/place/score.hpp"

namespace torvane::nest {

// The score of a block grouping's trial (none: no score), as the block
// runner gives it; a parameter so that tests can script it.
using BlockTrial = std::function<std::optional<LayoutScore>(
    const NestInput& input, const std::unordered_set<base::Uuid>& excluded, std::span<const PartBlock> blocks,
    std::chrono::nanoseconds budget)>;

// Whether a block grouping's score replaces the best so far: less unplaced
// area by more than 1e-5, or within that fewer sheets, or as many sheets and
// a gather score below 98 % of the best's.
bool block_variant_better(const LayoutScore& candidate, const LayoutScore& best);

// A hole fill of the refills beside the sheet runs: the quick runner's form
// with a stop flag of its own, which ends it early.
using RunHoleRefill =
    std::function<NestOutcome(NestInput input, std::vector<FixedObstacle> extra, const std::atomic<bool>& stop)>;

// A first layout of every copy, for the progress while the holes pass works
// (the sheet runs wait for the pass): it reads the arrange's own input, which
// it must leave as it is, and ends by `budget` or early by `stop`, answering
// with what it has placed by then.
using RunFirstLayout = std::function<NestOutcome(const NestInput& input, std::chrono::nanoseconds budget,
                                                 const std::atomic<bool>& stop)>;

// The arrange run with the given runners: `fill` for hole fills, `main` for
// the sheet runs, `trial` for the block groupings, `refill` for the holes
// filled again while the sheet runs work (none: no refills by time; by
// steps `fill` serves), `first` for the layout the progress reports while
// the holes pass works, on 2 CPUs or more (none: the sheet runs report
// first). Never fails; one record per item, in item order.
NestOutcome arrange_sheets(NestInput input, const ArrangeProgressCallback& progress, const std::atomic<bool>& cancel,
                           const RunSheetQuick& fill, const RunSheet& main, const BlockTrial& trial,
                           const RunHoleRefill& refill = {}, const RunFirstLayout& first = {});

// arrange_sheets with the quick runner, the race with the optimizer beside
// the search, and the block runner, all made with the seed and cancel flag.
NestOutcome arrange_parts(std::uint64_t seed, NestInput input, const ArrangeProgressCallback& progress,
                          const std::atomic<bool>& cancel);

// Whether every copy fits on one sheet: arrange_sheets on one sheet with the
// quick runner, the single-worker search that stops at the first complete
// layout, and the block runner, without progress; the budget is the input's
// as given. None when any copy stays unplaced.
std::optional<NestOutcome> arrange_search_only(const NestInput& input, std::uint64_t seed,
                                               const std::atomic<bool>& cancel);

}  // namespace torvane::nest
