// The placement transform: turns part coordinates into sheet coordinates
// (mirror across the vertical through the reference point, turn about it, move
// it onto the placement's position), with exact cosines on quarter turns.
#pragma once

#include <utility>

#include "geometry/part.hpp"
#include "kernel/pline.hpp"

namespace torvane::geometry {

struct CosSin {
  double cos = 1.0;
  double sin = 0.0;
  friend bool operator==(const CosSin&, const CosSin&) = default;
};

// Cosine and sine of an angle in degrees. Within 1e-9 (relative, in quarter
// turns) of a multiple of 90 degrees they are the exact values 0, 1, -1; an
// angle that is not finite gives values that are not numbers.
CosSin rotation_cos_sin(double angle_deg);

// The sheet point of part point p, placed about reference point c.
kernel::P place_point(const Placement& placement, kernel::P c, kernel::P p);

// A new polyline in sheet coordinates, same closed flag. Mirroring negates
// every bulge; a closed mirrored polyline is then run backwards so that it
// keeps its sense of travel (outlines stay counter-clockwise, holes
// clockwise); an open one keeps its vertex order.
kernel::Pline place_polyline(const Placement& placement, kernel::P c, const kernel::Pline& pl);

// Lower-left and upper-right corners of the part's outline after the
// placement (about the centre of its bbox, arcs included); both corners are
// (x_mm, y_mm) when the outline has fewer than two vertices.
std::pair<kernel::P, kernel::P> placed_outline_extents(const Placement& placement,
                                                       const Part& part);

// A placement on sheet 0 that turns the part by angle_deg, not mirrored, and
// puts the lower-left corner of the turned outline's extents on `corner`.
Placement placement_at_corner(const Part& part, double angle_deg, kernel::P corner);

// The centre of the part's bbox: the reference point every placement of the
// part's contours is made about.
inline kernel::P part_reference_point(const Part& part) {
  return {(part.bbox.min.x + part.bbox.max.x) / 2.0, (part.bbox.min.y + part.bbox.max.y) / 2.0};
}

}  // namespace torvane::geometry
