// The small selection routines the nesting subsystems share over the loops
// that offsets and boolean operations return: the one outline they need, the
// loops worth keeping, the polygons near a box, and the narrowest extent of an
// outline over a list of turns.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "collision/primitives.hpp"
#include "kernel/overlay.hpp"
#include "nest/problem/boxed_polygon.hpp"
#include "kernel/pline.hpp"

namespace torvane::nest {

// The first closed loop that is not a sliver, or nothing.
std::optional<kernel::Pline> pick_first_closed_loop(std::vector<kernel::Pline> loops);

// The closed non-sliver loop of largest absolute area; among equal areas the
// last one wins. Areas compare by their bit patterns (a loop whose area is no
// number is already a sliver).
std::optional<kernel::Pline> pick_largest_closed_loop(std::vector<kernel::Pline> loops);

// In order, the closed loops of absolute area above 1e-5 mm².
std::vector<kernel::Pline> closed_loops_with_area(std::vector<kernel::Pline> loops);

// In order, the polygons whose box meets the rectangle (touching counts);
// every polygon when there is no rectangle.
std::vector<kernel::Polygon> polygons_meeting_box(std::vector<BoxedPolygon> polygons,
                                                  std::optional<kernel::Rect> rect);

// Extents (across the strip, along it) of the outline turned by t degrees, or
// by t - 90 when the strip lies along the sheet's y axis: (extent along y,
// extent along x) of the turned points; (0, 0) for an empty outline, NaN
// when a turned point is no number.
std::pair<double, double> rotated_outline_size(bool strip_turned, std::span<const collision::Point> outline,
                                               double angle_deg);

// The smallest extent across the strip of the outline over the turns (a NaN
// extent is ignored); +infinity for no turns.
double min_extent_over_turns(std::span<const double> turns_deg, std::span<const collision::Point> outline,
                             bool strip_turned);

}  // namespace torvane::nest
