/*
 * Lets a block of identical parts travel through a sheet run as one item and reads the outcome
 * back by id. A block's record carries the block's own id, so the summary and the filter need the
 * same blocks that the run was given.
 */
#include "nest/race/block_pass.hpp"

namespace torvane::nest {

NestOutcome run_sheet_with_blocks(const SheetRunContext& ctx, std::span<const PartBlock> blocks,
                                  std::chrono::nanoseconds budget) {
  std::unordered_set<base::Uuid> members;
  for (const PartBlock& b : blocks)
    for (const PlacedInstance& m : b.member_placements) members.insert(m.id);
  std::vector<NestItem> items;
  for (const NestItem& item : ctx.input->items) {
    // A copy already in a hole or standing in a block must not enter twice, or it would be placed
    // twice.
    if (members.contains(item.id) || (ctx.in_holes && ctx.in_holes->contains(item.id))) continue;
    items.push_back(item);
  }
  for (const PartBlock& b : blocks) items.push_back({b.part, b.outline, b.id, true});
  NestInput sub = input_with_items(*ctx.input, std::move(items));
  sub.seconds = budget;
  static const ArrangeProgressCallback quiet;
  return (*ctx.runner)(std::move(sub), ctx.progress ? *ctx.progress : quiet);
}

SheetSummary sheet_result_summary(const NestInput& input, std::span<const PlacedInstance> records,
                                  std::span<const PartBlock> blocks) {
  std::unordered_set<base::Uuid> placed;
  for (const PlacedInstance& r : records)
    if (r.placed) placed.insert(r.id);
  SheetSummary s;
  for (const NestItem& item : input.items) {
    if (!placed.contains(item.id)) continue;
    ++s.copies;
    s.area += item.part->area_mm2;
  }
  // The block's part area is added once, not per member: two placed singles of 100 and a placed
  // block of four with part area 400 give 6 copies and 600.
  for (const PartBlock& b : blocks) {
    if (!placed.contains(b.id)) continue;
    s.copies += b.member_placements.size();
    s.area += b.part->area_mm2;
  }
  return s;
}

std::vector<PartBlock> placed_blocks(std::span<const PartBlock> blocks, const std::unordered_set<base::Uuid>& placed) {
  std::vector<PartBlock> out;
  for (const PartBlock& b : blocks)
    if (placed.contains(b.id)) out.push_back(b);
  return out;
}

}  // namespace torvane::nest
