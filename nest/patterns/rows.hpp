// The layout of last resort: copies in horizontal rows, tallest first, from
// the lower-left corner of the usable area upward, leaving out every copy
// that does not fit. Never fails and takes no time budget.
//
// Unlike rows on the first sheet alone, which leave out what does not fit
// there while the run may use further sheets, a run in rows goes on to sheet
// 1, 2, ... with the copies left over, up to the run's sheet limit.
//
// Unlike a plain row layout it also keeps clear of the fixed obstacles of the
// first sheet (locked copies and areas already cut), given as boxes grown by
// the spacing: a row slot whose copy box meets one is passed over and the
// cursor moves past the obstacle; a copy the rows then leave out goes into
// the lowest gap between the obstacles and the copies laid that holds its
// box (the leftmost on that level), spaced as the rows are. Without
// obstacles the rows are the plain ones.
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

// The boxes the rows keep clear of: every fixed item of the sheet (its
// outline and cover points as placed), grown by the spacing, or by an area's
// own clearance when that is larger.
std::vector<kernel::Rect> rows_obstacle_boxes(const NestInput& input, std::uint32_t sheet = 0);

// The records with every unplaced item laid in simple rows on sheet `first`,
// then the copies that did not fit there on the next sheet, and so on up to
// the run's sheet limit; placed records stay as they are, and on their
// sheets their boxes (with the cover points, grown by the spacing and the
// leads' reach) are obstacles of the rows as the fixed items are. Each sheet's rows keep its
// own order and positions. It stops at a sheet without fixed items
// that takes nothing (no later sheet would take more). With `leads_apart`
// the rows' copies, laid by their outline's box, stand the spacing and
// twice the leads' reach apart (half of that from the usable edges), and
// the placed copies' boxes grow by that much too, so that the leads keep
// the spacing, with the outline's arcs that bulge past its box, and the
// whole passes the layout check.
std::vector<PlacedInstance> rows_on_sheets(const NestInput& input, std::vector<PlacedInstance> records,
                                           std::uint32_t first, bool leads_apart = false);

// The placed parts' area over the usable area of the sheets used (1 + the
// last placed sheet, 1 when nothing is placed), clamped to [0, 1]; 0 for an
// area that is not positive. Fixed items do not count.
double rows_utilization(const NestInput& input, std::span<const PlacedInstance> records);

// A whole run in simple rows around the run's fixed items, over as many
// sheets as the run allows: one record per item in item order, utilization
// by rows_utilization, one progress report {placed, items, utilization,
// 0 s}, no warning, not stopped.
NestOutcome run_simple_rows(NestInput input, const ArrangeProgressCallback& progress);

}  // namespace torvane::nest
