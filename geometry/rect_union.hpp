// Area of the union of axis-aligned rectangles, overlaps counted once: the
// part of a sheet's used box that a layout's grown outline boxes cover.
#pragma once

#include <span>

#include "kernel/pline.hpp"

namespace torvane::geometry {

// Area covered by the rectangles together, by a sweep over vertical strips.
// Rectangles without a positive area (flat, inverted, not numbers) are left
// out; an empty list gives 0.
double rect_union_area(std::span<const kernel::Rect> rectangles);

}  // namespace torvane::geometry
