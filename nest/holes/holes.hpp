// The free area of one hole of a part, in the part's own coordinates, for
// filling holes with small parts: the box of the hole pulled in by a
// clearance with convex obstacle pieces covering what lies around it outside
// the pulled-in outline, and a large axis-aligned rectangle inside it.
#pragma once

#include <optional>
#include <span>

#include "kernel/pline.hpp"
#include "nest/problem/footprint_ring.hpp"

namespace torvane::nest {

// The free region of one hole: its box minus its obstacles. The obstacles
// are convex counter-clockwise rings that together cover the box grown by
// 1 mm except the pulled-in outline; none means the whole box is free.
struct HoleRegion {
  kernel::Rect box;
  std::vector<Ring> obstacles;
};

// The hole contour (either sense) pulled in by d, counter-clockwise: the
// largest closed loop of the offset that is not a sliver, or nothing.
std::optional<kernel::Pline> inset_hole_outline(const kernel::Pline& contour, double d);

// The region of the hole inset by clearance + 0.75 mm (arcs within 0.75 mm),
// split into two windows at its deepest grid point; nothing when the inset
// vanishes, its box is 0.05 mm or less across, a window leaves a piece with a
// hole of its own, or more than 48 pieces are needed.
std::optional<HoleRegion> free_region_of_hole(const kernel::Pline& contour, double clearance);

// A large rectangle inside the hole inset by clearance (arcs within 0.1 mm),
// grown from at most two seeds at eight aspect ratios; at most 2,432
// containment tests. Nothing unless it is more than 0.025 mm each way.
std::optional<kernel::Rect> largest_hole_rect(const kernel::Pline& contour, double clearance);

// The point of a 25 x 25 grid over the box, inside the ring, farthest from
// its edges (the first on ties); the box centre when none lies inside.
kernel::P deepest_grid_point(std::span<const kernel::P> ring, const kernel::Rect& box);

// All corners inside the ring (even-odd), no ring vertex strictly inside the
// rectangle and no ring edge properly crossing one of its sides.
bool rect_inside_ring(const kernel::Rect& rect, std::span<const kernel::P> ring);

// The rectangle with each side in turn (left, right, bottom, top; or bottom,
// top, left, right) moved out toward the bounds as far as a 16-step
// bisection keeps it inside the ring.
kernel::Rect grow_rect_in_ring(const kernel::Rect& rect, const kernel::Rect& bounds, std::span<const kernel::P> ring,
                               bool x_first);

}  // namespace torvane::nest
