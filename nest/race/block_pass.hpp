// The steps of the block pass of the multi-sheet arrangement: one run of the
// main sheet runner in which each block of identical parts stands for its
// members, how many copies a sheet result places and their area (to compare
// two results), and the blocks a result placed.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <unordered_set>
#include <vector>

#include "base/uuid.hpp"
#include "nest/patterns/blocks.hpp"
#include "nest/holes/hole_fill.hpp"
#include "nest/race/run_records.hpp"

namespace torvane::nest {

// What a sheet run of the arrangement works with.
struct SheetRunContext {
  const NestInput* input = nullptr;
  const UsedCopies* in_holes = nullptr;  // copies placed inside holes (may be empty)
  const RunSheet* runner = nullptr;
  const ArrangeProgressCallback* progress = nullptr;  // the arrangement's wrapper
};

// The runner on the items that are neither in holes nor block members, in
// input order, then one block item per block (its part, its outline as cover
// points, its id), with `budget` as the time; the outcome as it comes (a
// block's record carries the block's id).
NestOutcome run_sheet_with_blocks(const SheetRunContext& ctx, std::span<const PartBlock> blocks,
                                  std::chrono::nanoseconds budget);

struct SheetSummary {
  std::uint64_t copies = 0;
  double area = 0.0;
  friend bool operator==(const SheetSummary&, const SheetSummary&) = default;
};

// Placed items count one each with their part's area; a placed block counts
// its members with its part's area.
SheetSummary sheet_result_summary(const NestInput& input, std::span<const PlacedInstance> records,
                                  std::span<const PartBlock> blocks);

// The blocks whose id was placed, in order.
std::vector<PartBlock> placed_blocks(std::span<const PartBlock> blocks, const std::unordered_set<base::Uuid>& placed);

}  // namespace torvane::nest
