// The move half of the G-code safety checker: the modal move code, heights,
// tilt, positions, the bed, feeds and arcs of each line, from the words the
// line handling has read.
#pragma once

#include <cstddef>

#include "kernel/pline.hpp"
#include "post/gcode_check.hpp"

namespace torvane::post {

// Applies the move checks to one line's words and carries the position,
// height, tilt and motion on to the next line. `own` tells a post line from
// a line of any other origin.
void check_line_motion(GcodeChecker& checker, std::size_t line, bool own, const LineWords& words);

// Records an OutsideBed error at `point` (mm) when it lies outside the bed;
// the edges belong to the bed and a coordinate that is not a number is
// outside. Counts against the same limit as every other problem.
void check_bed_point(GcodeChecker& checker, std::size_t line, kernel::P point);

}  // namespace torvane::post
