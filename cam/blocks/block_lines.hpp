// Cutting a block of parts without chaining: every interior grid line is a
// straight cut of its own from a pierce outside the block through to half a
// cut width past the far edge, pierced on the side with room to the sheet
// edge (back and forth when both sides have it), and the block's outline is
// cut last as one closed contour. Also the steps the chain planner shares:
// starting a cut run, cutting a straight stretch, and the clearance test of
// a stretch cut outside the block.
#pragma once

#include <optional>
#include <vector>

#include "cam/blocks/block_check.hpp"
#include "cam/plan/plan_records.hpp"
#include "cam/offset/start.hpp"
#include "cam/plan/toolpath.hpp"
#include "geometry/block.hpp"

namespace torvane::cam {

// The steps of one block: `ops` starts with a Rapid and ends with TorchOff;
// `start` is the first pierce, `end` where the head stops; `too_close` when
// a stretch cut outside the block comes within half a kerf of another
// contour or the sheet edge.
struct BlockPath {
  std::vector<ToolpathOp> ops;
  P start;
  P end;
  bool too_close = false;
};

// A block path while it is built.
struct BlockCutState {
  std::vector<ToolpathOp> ops;
  PierceSource source;  // stamped on every pierce
  P position;
  std::optional<P> first_pierce;
  bool torch_on = false;
};

// TorchOff when the torch is on, a Rapid to the point and a Pierce there.
void start_cut_at(BlockCutState& state, P point);

// A straight Cut to `to`, left out when the head is already there.
void cut_line_to(BlockCutState& state, P to, CutKind kind, double feed_mm_min);

// The stretch sampled every 0.05 mm (its end included) comes closer than
// W/2 - 0.0001 to a contour or the sheet side (search radius 0.025 + W/2).
bool segment_too_close(const LeadObstacles& obstacles, P from, P to, double w);

// How far pierces and links lie outside the block: max(lead-in length, 2W),
// the lead-in length when 2W is not a number.
double block_pierce_reach(const CutSettings& settings);

// The block cut line by line: horizontal interior lines bottom to top, then
// the vertical ones, then the outline from its best start candidate (free
// sides first, then nearest the head) with lead-in, profile, overcut and
// TorchOff. Only the lead-ins are tested for clearance. Never fails.
BlockPath cut_block_line_by_line(const geometry::GridBlock& block, const CutSettings& settings,
                                 const PierceSource& source, const LeadObstacles& obstacles, P reference);

}  // namespace torvane::cam
