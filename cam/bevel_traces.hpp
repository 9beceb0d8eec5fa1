// Where tilted cuts reach the bottom of the plate: the lines the tilted beam
// draws there beside the programmed path, and the extra room a beveled part
// needs around it on the sheet.
#pragma once

#include <span>
#include <vector>

#include "cam/bevel_setup.hpp"
#include "cam/toolpath.hpp"
#include "geometry/part.hpp"

namespace torvane::cam {

// The bottom traces of the tilted cuts of `ops` walked from `start`, in
// toolpath order: points at most 0.5 mm apart, tan(bevel) x (T + pivot)
// beside the path (right for a positive tilt), each trace of two points or
// more; a trace ends at a TorchOff and at an upright cut.
std::vector<std::vector<P>> tilted_cut_bottom_paths(std::span<const ToolpathOp> ops, P start,
                                                    const BevelSetup& setup);

// The room (mm) the beam and the corner loops need around a part with edge
// bevels; 0 without a bevel of positive angle.
double bevel_spacing(const geometry::Part& part, const BevelSetup& setup, double cut_width_mm);

}  // namespace torvane::cam
