// The layout of last resort: copies in horizontal rows, tallest first, from
// the lower-left corner of the usable area upward, leaving out every copy
// that does not fit. Never fails and takes no time budget.
//
// Unlike a plain row layout it also keeps clear of the fixed obstacles of the
// first sheet (locked copies and areas already cut), given as boxes grown by
// the spacing: a row slot whose copy box meets one is passed over and the
// cursor moves past the obstacle. Without obstacles the rows are the plain
// ones.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "geometry/part.hpp"
#include "kernel/pline.hpp"
#include "nest/race/run_records.hpp"

namespace torvane::nest {

// One placement per part, in input order (none when the copy stays
// unplaced); placed copies lie on sheet 0 at the centre of their bbox, turned
// by 0 or 90 degrees. A copy that fits only turned is turned whatever the
// run's allowed turns.
std::vector<std::optional<geometry::Placement>> simple_rows(std::span<const geometry::Part* const> parts,
                                                            const kernel::Rect& usable, double spacing,
                                                            std::span<const kernel::Rect> obstacles = {});

// The boxes the rows keep clear of: every fixed item of sheet 0 (its outline
// and cover points as placed), grown by the spacing, or by an area's own
// clearance when that is larger.
std::vector<kernel::Rect> rows_obstacle_boxes(const NestInput& input);

// A whole sheet run in simple rows around the run's fixed items: one record
// per item in item order, utilization the placed parts' area over the usable
// area (clamped to [0, 1], 0 for an area that is not positive), one progress
// report {placed, items, utilization, 0 s}, no warning, not stopped.
NestOutcome run_simple_rows(NestInput input, const ArrangeProgressCallback& progress);

}  // namespace torvane::nest
