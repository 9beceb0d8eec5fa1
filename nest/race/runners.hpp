// The light sheet runners beside the race: a short single-worker search for
// hole filling with extra keep-out obstacles, a single-worker search that
// stops at the first layout placing everything, the score of a sheet laid out
// with given blocks; the utilization every runner reports, and the progress
// adapter that reports against an overall total.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

#include "base/clock.hpp"
#include "base/uuid.hpp"
#include "nest/patterns/blocks.hpp"
#include "nest/race/race_shared.hpp"
#include "nest/race/run_records.hpp"
#include "nest/place/score.hpp"

namespace torvane::nest {

// The race timing of quick_runner from `now`: deadline now + min(T, 0.25 s),
// both stall windows 0.06 s, one worker, not phased; the input's steps over
// that span.
RaceTiming quick_runner_timing(const NestInput& input, base::SteadyInstant now, std::uint64_t seed);

// One search worker for min(T, 0.25 s) with `extra` appended to the fixed
// obstacles; the best layout when it validates, else the copies placed by
// a first sequence the time cut short (when they validate), else every copy
// unplaced.
NestOutcome quick_runner(NestInput input, std::vector<FixedObstacle> extra, std::uint64_t seed,
                         const std::atomic<bool>& cancel);

// The race timing of search_only_runner: deadline now + T, both stall
// windows T, one worker, stopping at the first complete layout.
RaceTiming search_only_timing(const NestInput& input, base::SteadyInstant now, std::uint64_t seed);

// One search worker over the whole budget, ending at the first layout that
// places everything; no progress is reported. It reads the input where it
// is; `budget` (none: the input's seconds) sets its deadline.
NestOutcome search_only_runner(const NestInput& input, const ArrangeProgressCallback& progress, std::uint64_t seed,
                               const std::atomic<bool>& cancel,
                               std::optional<std::chrono::nanoseconds> budget = std::nullopt);

// The score of the sheet laid out with `blocks` (each one block item) and the
// items that are neither excluded nor block members, searched by two workers
// for `budget` (in a run by steps: for a twenty-fifth of the input's steps).
// None when the cancel flag is set or the budget is used up after the
// preparation, or when the search found nothing.
std::optional<LayoutScore> block_runner(const NestInput& input, const std::unordered_set<base::Uuid>& excluded,
                                        std::span<const PartBlock> blocks, std::chrono::nanoseconds budget,
                                        std::uint64_t seed, const std::atomic<bool>& cancel);

// Part area of the placed items and of the locked copies on the sheets used
// (1 + the largest placed sheet, 1 when none is placed), over that many
// usable rectangles, within [0, 1]; 0 without usable area.
double sheet_utilization(const NestInput& input, std::span<const PlacedInstance> records);

// Forwards every record to `inner` with `total` replaced by `overall_total`.
ArrangeProgressCallback progress_with_total(ArrangeProgressCallback inner, const std::uint64_t& overall_total);

}  // namespace torvane::nest
