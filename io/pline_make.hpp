// Small polyline makers and tests the drawing readers share: a full circle,
// one arc, one line, turning a closed polyline to a wanted direction, and
// telling whether a closed polyline lies on a circle or within reach of the
// origin. The halfway point of a segment is kernel::arc_midpoint.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/pline.hpp"

namespace torvane::io {

// The closed two-vertex polyline (cx - r, cy, 1), (cx + r, cy, 1): a full
// circle run counter-clockwise.
kernel::Pline circle_pline(kernel::P center, double radius);

// The open polyline (start, bulge), (end, 0); an arc of more than half a
// turn is split at its midpoint.
kernel::Pline arc_pline(kernel::P start, kernel::P end, double bulge);

// The open polyline (start, 0), (end, 0).
kernel::Pline line_pline(kernel::P start, kernel::P end);

enum class Turning { CounterClockwise, Clockwise };

// Reverses a closed polyline whose signed area has the sign opposite to the
// wanted turning; an open polyline, or one without area, is left as it is.
void orient_closed_pline(kernel::Pline& pl, Turning wanted);

// The centre and radius of a closed polyline that lies on a circle: the box
// centre and a quarter of width plus height, every flattened point and chord
// midpoint within max(0.001 r, 0.01) of that radius. None otherwise.
std::optional<kernel::CenterRadius> detect_circle(const kernel::Pline& pl);

// Geometry farther out than this (1,000 km) is on no sheet; its squares
// overflow long before it would matter, so readers drop it.
inline constexpr double far_from_origin_mm = 1e9;

// Whether every vertex and every arc of the polylines lies within
// far_from_origin_mm of the origin on both axes, all numbers finite.
bool plines_within_reach(const std::vector<kernel::Pline>& plines);

// "1 LINE entity lies more than 1,000 km from the origin; it was skipped."
// and its plural, with `what` and `one`/`many` naming the skipped things.
std::string far_geometry_message(std::size_t count, std::string_view what, std::string_view one,
                                 std::string_view many);

}  // namespace torvane::io
