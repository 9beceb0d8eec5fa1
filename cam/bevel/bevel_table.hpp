// The bevel table lookups: for a bevel angle, the head tilt, kerf, feed and
// extra offset that produce it; and for a head tilt, the bevel angle it
// produces. The stored table keeps the user's order; each lookup sorts a
// fresh list of references to its rows.
#pragma once

#include <functional>
#include <span>
#include <vector>

#include "core/preset/preset.hpp"

namespace torvane::cam {

// References to the rows, stably sorted by angle (or tilt) in the IEEE
// total order.
std::vector<std::reference_wrapper<const core::BevelRow>> rows_by_angle(std::span<const core::BevelRow> rows);
std::vector<std::reference_wrapper<const core::BevelRow>> rows_by_tilt(std::span<const core::BevelRow> rows);

// The settings for `angle_deg`: an empty table gives tilt = angle, the
// default kerf, the default feed times cos(angle) and offset 0; at or past an
// end row that row's values with its (tilt - angle) added to the angle;
// between rows everything (and tilt - angle) interpolated.
core::BevelRow bevel_row_for_angle(std::span<const core::BevelRow> rows, double angle_deg,
                                   double default_kerf_mm, double default_feed_mm_min);

// The bevel angle that `tilt_deg` produces (the tilt itself for an empty
// table).
double bevel_angle_for_tilt(std::span<const core::BevelRow> rows, double tilt_deg);

}  // namespace torvane::cam
