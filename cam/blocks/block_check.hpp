// The self-check of a block's cut path: rebuilds the cuts on a grid, stamps
// every grid segment with the moment it was cut and replays the cutting
// backwards, so that a path where a part could drop out before its last edge
// is cut, a pierce lands inside the block, in an earlier kerf or in loose
// material, or a cut inside the block leaves the part edges, is refused.
// Also the room between a block and the sheet edge on each side.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "cam/plan/toolpath.hpp"
#include "geometry/block.hpp"
#include "kernel/pline.hpp"

namespace torvane::cam {

// How tight sides are judged: `plain` marks every side whose room is below
// the threshold; `free_roomiest` does the same, but when all four are tight
// it frees the roomiest side (and any within 0.00001 of it).
enum class RoomMode : std::uint8_t { plain = 0, free_roomiest = 1 };

// A side is tight when there is too little room beyond it for pierces and
// links.
struct BlockEdgeRoom {
  bool left = false;
  bool right = false;
  bool bottom = false;
  bool top = false;
  friend bool operator==(const BlockEdgeRoom&, const BlockEdgeRoom&) = default;
};

// Room of a side: from the block's outer edge line moved out by `ext` to the
// sheet side; tight below `thr`. All false without a sheet.
BlockEdgeRoom block_edge_room_flags(const geometry::GridBlock& block, double ext, const std::optional<kernel::Rect>& area,
                                    double thr, RoomMode mode);

// Nothing when the block's step list is safe, else the first failure found
// (an internal text such as "empty block" or "part detached before its final
// edge was cut"). `ext` is how far outside the outer edge lines pierces and
// links lie, `w` the cut width, `area` the sheet. Pure.
std::optional<std::string> check_block_cuts(const geometry::GridBlock& block, double ext, double w,
                                            std::span<const ToolpathOp> ops, const std::optional<kernel::Rect>& area,
                                            double thr, RoomMode mode);

// Two points at most 0.00001 apart count as one position.
inline bool same_block_point(P a, P b) {
  const double dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy <= 0.00001 * 0.00001;
}

}  // namespace torvane::cam
