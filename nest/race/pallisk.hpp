// The strip optimizer as a strategy of a sheet run: the copies become the
// optimizer's items, packed into a band of the sheet first when the gather is
// a corner, then into the whole strip, retried with fewer copies when the
// layout runs past the sheet, and the layout mapped back onto the sheet,
// moved into the gather corner, with the copies assigned in input order and,
// under free rotation, turns within 3 degrees of a right angle squared up
// when that causes no conflict. Improved layouts go to the race's listener
// while the optimizer works. Fixed items are not looked at.
//
// A broken invariant of the optimizer ends the call with that error: no
// further run, no retry, no rows layout. The outcome's `stopped` is the stop
// flag the optimizer polls (the race's, not the user's cancel flag).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "base/clock.hpp"
#include "collision/fatal.hpp"
#include "collision/item.hpp"
#include "collision/problem.hpp"
#include "nest/race/pallisk_items.hpp"
#include "nest/race/run_records.hpp"
#include "optimizer/optimize.hpp"
#include "optimizer/run_context.hpp"

namespace torvane::nest {

// What the race hears of each improved layout: the area of the copies left
// out and the box of the placed ones moved into the gather corner (none when
// nothing is placed).
using PalliskListener = std::function<void(double unplaced_area, const std::optional<kernel::Rect>& box)>;

// The optimizer's entry as the adapter calls it; a test hands in a double.
using OptimizeStrip = std::function<collision::Result<std::shared_ptr<const collision::SPSolution>>(
    std::span<const collision::ItemInput> items, double strip_height, std::uint64_t seed,
    std::chrono::nanoseconds budget, const std::atomic<bool>& stop, optimizer::SolutionSink& sink,
    optimizer::ProgressHook& progress)>;

// The one sheet run's state the optimizer's callbacks share (they run on the
// adapter's thread, never at once, so without a lock).
struct PalliskRun {
  const NestInput* input = nullptr;
  std::vector<PartItem> items;
  TurnList turns;
  StripFrame frame;  // of the optimizer run under way
  double total_copy_area = 0.0;
  base::SteadyInstant start;
  const ArrangeProgressCallback* progress = nullptr;
  const PalliskListener* listener = nullptr;
  std::optional<ArrangeProgress> latest;
};

// The move that brings the box into the gather corner (or onto the bottom
// left for gather bottom and left).
kernel::P gather_shift(const kernel::Rect& box, const kernel::Rect& sheet, Gather gather);

// An improved layout: ignored when an item has a turn the run does not
// allow; else the listener hears (total copy area less the kept items' area,
// their gathered box), and a progress report of the kept items is sent and
// kept as the latest.
void on_pallisk_solution(PalliskRun& run, const collision::SPSolution& solution);

// The latest report again with the time elapsed now; nothing before one.
void repeat_latest_progress(PalliskRun& run);

// Under free rotation: each placed copy turned within 3 degrees (and more than
// 1e-6) of a right angle takes the right angle when the turned copy meets no
// other copy within the spacing; passes until one changes nothing.
void right_angle_pass(const NestInput& input, std::unordered_map<base::Uuid, geometry::Placement>& placed);

// The sheet run on the optimizer.
collision::Result<NestOutcome> nest_with_pallisk(std::uint64_t seed, NestInput input,
                                                 const ArrangeProgressCallback& progress,
                                                 const std::atomic<bool>& stop, const PalliskListener& listener,
                                                 const OptimizeStrip& optimize = optimizer::optimize_strip);

}  // namespace torvane::nest
