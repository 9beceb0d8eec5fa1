// Union and difference of polygons with holes, on Clipper at a fixed integer
// grid of 1e-5 mm, non-zero fill. Inputs may run either way round; results
// always have counter-clockwise outer rings and clockwise holes, every ring
// closed (its first point repeated at the end).
#pragma once

#include <span>
#include <vector>

#include "kernel/pline.hpp"

namespace torvane::kernel {

// A ring of points; as input it may or may not repeat its first point.
using Ring = std::vector<P>;

struct Polygon {
  Ring outer;
  std::vector<Ring> holes;
};

// Grid of the overlay: millimetres times this are rounded to integers.
inline constexpr double overlay_scale = 1e5;

// The area covered by any of the polygons.
std::vector<Polygon> overlay_union(std::span<const Polygon> polygons);

// The area of the subject polygons not covered by any clip polygon.
std::vector<Polygon> overlay_difference(std::span<const Polygon> subject,
                                        std::span<const Polygon> clip);

// The same area as overlay_difference, for clip polygons that reach far
// beyond the subject: each clip ring first keeps only the edges whose box
// comes near the subject's box, its other vertices drawn in close around
// that box, which leaves its winding about every point near the subject as
// it was. The kept edges are the same grid edges, so the result is the
// difference's own.
std::vector<Polygon> overlay_difference_near(std::span<const Polygon> subject,
                                             std::span<const Polygon> clip);

// The same for clip polygons whose outer rings already run counter-clockwise
// and holes clockwise on the grid (see ring_ccw_on_grid), as the caller makes
// sure: their rings are taken as they are.
std::vector<Polygon> overlay_difference_near_in_sense(std::span<const Polygon> subject,
                                                      std::span<const Polygon> clip);

// Whether the ring, put on the overlay's grid, runs counter-clockwise (a ring
// of no area counts as counter-clockwise), as the overlay sees it.
bool ring_ccw_on_grid(std::span<const P> ring);

// The rings (closed or not; outers counter-clockwise and holes clockwise)
// offset by delta, outwards when positive, with round joins stepping by
// 0.1 rad and the same distance for every ring. The polygons come in
// Clipper's order. A delta that is not finite gives nothing.
std::vector<Polygon> overlay_offset_round(std::span<const Ring> rings, double delta);

// Signed area of a ring (closed or not), positive counter-clockwise.
double ring_signed_area(std::span<const P> ring);

// Area of a polygon: its outer ring less its holes, whatever their senses.
double polygon_area(const Polygon& polygon);

}  // namespace torvane::kernel
