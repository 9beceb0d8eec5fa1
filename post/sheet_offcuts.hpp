// Which areas of a planned sheet count as used, the offcuts and the rest
// piece found in what is left, whether a piece's trim path stays on the bed,
// and the used area of a sheet that the cost quote charges.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "cam/plan/offcuts.hpp"
#include "core/machine/machine.hpp"
#include "core/preset/preset.hpp"
#include "geometry/part.hpp"

namespace torvane::post {

using kernel::P;
using kernel::Rect;

// The name of the rest piece.
inline constexpr const char* rest_of_sheet_name = "Rest of Sheet";
// The smallest side of a rest piece worth keeping (six inches).
inline constexpr double rest_smallest_side_mm = 152.4;

// The sheet rectangle (0, 0) to (w_mm, l_mm).
Rect sheet_rect(const geometry::Sheet& sheet);

// The run boxes of the steps grown by half the kerf, then, on sheet 0 only,
// the box of every earlier cut grown by the recut clearance beyond the part
// spacing (never by less than 0).
std::vector<Rect> cut_boxes_for_sheet(std::span<const cam::ToolpathOp> ops,
                                      const geometry::Sheet& sheet, std::size_t sheet_index,
                                      const core::ProcessPreset& preset,
                                      const core::MachineProfile& machine);

// The offcuts of the machine's sizes in the sheet's free area; none without
// offcut sizes or for a Mill preset.
std::vector<cam::OffcutPiece> find_sheet_offcuts(std::span<const cam::ToolpathOp> ops,
                                                 const geometry::Sheet& sheet,
                                                 std::size_t sheet_index,
                                                 const core::ProcessPreset& preset,
                                                 const core::MachineProfile& machine);

// True when every point of the piece's trim path (by the kerf) lies in the
// bed, edges included; a piece without trim path passes.
bool paths_inside_box(const Rect& sheet, const core::ProcessPreset& preset, const Rect& bed,
                      const cam::OffcutPiece& piece);

// The rest piece among the cut boxes and the pieces already chosen; none for
// a Mill preset or when nothing fits.
std::optional<cam::OffcutPiece> find_sheet_rest(std::span<const cam::ToolpathOp> ops,
                                                const geometry::Sheet& sheet,
                                                std::size_t sheet_index,
                                                const core::ProcessPreset& preset,
                                                const core::MachineProfile& machine,
                                                std::span<const cam::OffcutPiece> chosen);

// The box of what the toolpath cuts, grown by half the cut width and clipped
// to the sheet, less the union of the earlier-cut boxes (grown by
// `clearance`) inside it; 0 when nothing is cut, never negative.
double layout_area_for_cost(std::span<const cam::ToolpathOp> ops, double cut_width,
                            const Rect& sheet, std::span<const std::vector<P>> earlier_cuts,
                            double clearance);

}  // namespace torvane::post
