// A part grown by a distance for the app (the outline the grown copy is laid
// with), and the turn that gives a set of points its smallest axis-aligned
// box, with the per-edge steps that turn each hull edge along an axis.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "geometry/part.hpp"
#include "kernel/pline.hpp"

namespace torvane::nest {

// A copy of the part whose outer outline is grown by `distance` (kept arcs,
// corners rounded), counter-clockwise; bbox, area, holes, features and id
// stay the part's. A distance of 0 or less, or an offset that leaves no
// closed loop worth keeping, gives an unchanged copy.
geometry::Part part_footprint(const geometry::Part& part, double distance);

// The turn in degrees, in [0, 360), that gives the points their smallest
// axis-aligned box: tried at each edge of their convex hull, the earliest
// edge winning equal areas. None for no (finite) points.
std::optional<double> min_area_box_angle(std::span<const kernel::P> points);

// Per hull edge (point i to i + 1, the last to the first): the turn that lays
// it along the strip's length, -atan2(dy, dx) in degrees, plus 90 when the
// strip runs along the sheet's y axis, reduced into [0, 360).
std::vector<double> hull_edge_angles(std::span<const kernel::P> hull, bool strip_turned);

// Edges first .. end - 1 of the hull (n points, edge i from point i to point
// (i + 1) mod n), each turned along x: an edge replaces (best_angle,
// best_area) only when its box area is smaller in the total order of doubles.
std::pair<double, double> min_area_orientation_step(std::span<const kernel::P> hull, std::size_t first,
                                                    std::size_t end, double best_angle, double best_area);

}  // namespace torvane::nest
