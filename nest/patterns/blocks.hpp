// Blocks of identical rectangular parts that share their cuts: which copies
// can join one, how they are grouped by cell size, how the size of each block
// is chosen (one to three candidate lists), and how a block is built and split.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/uuid.hpp"
#include "geometry/part.hpp"
#include "kernel/pline.hpp"
#include "nest/race/run_records.hpp"

namespace torvane::nest {

// One copy that joins a block.
struct BlockMember {
  std::shared_ptr<const geometry::Part> part;  // owned by the nester input
  base::Uuid instance_id;
  double turn = 0.0;  // degrees in [0, 360): makes the outline an axis rectangle of the cell size
};

// One block as the nester sees it: a grid of rows x cols cells of w x h, set
// `gap` apart. Members are counted row by row from the lower-left cell.
struct PartBlock {
  // The block's own part: the grid rectangle from (0, 0), named after the
  // first member, with the members' total area (not the rectangle's).
  std::shared_ptr<const geometry::Part> part;
  // The rectangle grown by gap + clearance on every side: the block item's
  // cover points, so that its nesting outline keeps the clearance.
  std::vector<kernel::P> outline;
  // Cell centres relative to the block's lower-left corner, with each
  // member's turn, sheet 0, in member order.
  std::vector<PlacedInstance> member_placements;
  base::Uuid id;  // the block's own instance id
  double cell_w = 0.0;
  double cell_h = 0.0;
  std::uint64_t rows = 0;
  std::uint64_t cols = 0;
};

// Builds one block of rows x cols cells of w x h from its members (they must
// be rows x cols, consecutive in their group). k is the block's index among
// the blocks of its group's plan; it enters the block's instance id.
PartBlock make_block(double w, double h, std::uint64_t rows, std::uint64_t cols, double gap, double clearance,
                     std::uint32_t k, const std::vector<BlockMember>& members);

// The candidate block lists of a sheet run (only meaningful with shared cuts
// set): at least one list (possibly empty), at most three. Copies in `skip`
// (already placed elsewhere) never join.
std::vector<std::vector<PartBlock>> build_blocks(const NestInput& input, const std::unordered_set<base::Uuid>& skip);

// Cuts a block into two smaller ones (between rows when it has more rows than
// columns, else between columns), each of more than one cell; nothing for a
// block of 3 cells or fewer, or whose members are not all among the input's
// items.
std::optional<std::pair<PartBlock, PartBlock>> split_block(const PartBlock& block, double gap, double clearance,
                                                           const NestInput& input);

// A deep copy of a block list: every block gets a part of its own.
std::vector<PartBlock> copy_block_list(const std::vector<PartBlock>& blocks);

}  // namespace torvane::nest
