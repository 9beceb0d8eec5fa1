// Blocks of parts on one sheet: which copies are plain rectangles and may
// join a block, the one-pierce cut of every block found with its two
// warnings (cuts too close to what is beside the block, a cut that can drop
// a part early), and the emission of a block with its members' inner cuts.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "cam/blocks/block_cut.hpp"
#include "cam/plan/emit.hpp"
#include "cam/plan/nesting_holes.hpp"
#include "cam/plan/placed.hpp"
#include "cam/plan/plan_records.hpp"
#include "geometry/block.hpp"
#include "geometry/issue.hpp"

namespace torvane::cam {

// Per copy, its placed outline when that is an axis-aligned rectangle.
std::vector<std::optional<kernel::Rect>> outline_rects_of_copies(const std::vector<std::vector<PlacedContour>>& placed);

// Per copy, whether it may join a block: not on a Mill preset, not nested in
// a hole, and with a bevel head not a part with edge bevels.
std::vector<bool> block_eligible_copies(std::span<const PlacedPart> copies, const SheetPlanInput& input,
                                        std::span<const NestLink> links);

// The centre of the block's grid of cells.
P block_grid_centre(const geometry::GridBlock& block);

// One path per block, in order, pierced in the name of its first member
// (contour id 4294967295) and started from the sheet's min corner; a
// LeadInConflict warning at the pierce when it comes too close to its
// surroundings and an EarlyDrop warning at the grid's centre when the path
// fails the self-check. Every block is cut as planned.
std::vector<BlockPath> plan_sheet_blocks(std::span<const geometry::GridBlock> blocks, const SheetPlanInput& input,
                                         const LeadObstacles& obstacles, std::vector<geometry::Issue>& issues);

// The members nearest-first by their reach point (members without one last),
// each with its nested copies and inner cuts, then a Comment with the first
// member's part name and the block's cut.
void emit_block(Emission& e, const geometry::GridBlock& block, const BlockPath& cut);

}  // namespace torvane::cam
