// Where on the sheet a toolpath cuts, as axis-aligned boxes: of one segment,
// of every cut or mark run (the occupied areas of the offcut search), and of
// everything really cut into the sheet (its used area; no marks, no trims).
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "cam/plan/toolpath.hpp"

namespace torvane::cam {

// The box grown by `d` on all four sides.
inline kernel::Rect grown_rect(const kernel::Rect& r, double d) {
  return {{r.min.x - d, r.min.y - d}, {r.max.x + d, r.max.y + d}};
}

// The smallest box holding the segment from `start`, an arc's axis extremes
// within its sweep included.
kernel::Rect segment_box(P start, const Seg& seg);

// One box per run (Pierce or MarkOn up to TorchOff or MarkOff, or the end of
// the list) of its Cut and TiltCut segments, marks included and Ramps not, in
// the order the runs end, each grown by half of `width` on every side.
std::vector<kernel::Rect> cut_run_boxes(std::span<const ToolpathOp> ops, double width);

// The box of every Cut, Ramp and TiltCut that is not a Mark and does not
// follow a sheet-trim Pierce (contour id no_part_contour_id); none when
// nothing counts.
std::optional<kernel::Rect> toolpath_cut_box(std::span<const ToolpathOp> ops);

}  // namespace torvane::cam
