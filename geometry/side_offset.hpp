// Per-side offset of a contour: every line or arc of a polyline moved by its
// own distance and the moved pieces joined again at their new meeting points;
// the section of a beveled part's contour at a height inside the plate.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "geometry/part.hpp"
#include "kernel/pline.hpp"

namespace torvane::geometry {

// The polyline with segment i moved by distances[i] (0 past the end of the
// list) to the left of its direction of travel, corners rejoined; the closed
// flag is kept. Nothing when there is no segment, an arc's moved radius falls
// to 1e-5 or below, a moved arc's sweep grows by more than a quarter turn, or
// a moved line runs backwards between its new corners.
std::optional<kernel::Pline> offset_pline_per_side(const kernel::Pline& pl,
                                                   std::span<const double> distances);

// The section at height z of a closed contour of the part, on a plate of this
// thickness: each segment moved to its left (into the material, for a
// counter-clockwise outline and clockwise holes) by the inset of the bevel
// that applies to it, 0 where none does. Nothing for an open contour or when the offset gives none.
std::optional<kernel::Pline> offset_contour_by_bevels(const Part& part, const Contour& contour,
                                                      double thickness, double z);

}  // namespace torvane::geometry
