// Point rings for the no-fit polygons: a part's grown outline flattened into
// a ring that contains it, shallow notches filled, redundant vertices
// dropped, and the small polygons (a box, a ring closed into a polygon) the
// placer needs. Rings list their points once; polygons store rings closed.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "kernel/overlay.hpp"
#include "kernel/pline.hpp"

namespace torvane::nest {

using Ring = std::vector<kernel::P>;

// The closed polyline as a point ring containing it: convex arcs by the
// polygon whose edges touch the arc (steps of at most 120 degrees), concave
// arcs by chords, each within `tolerance`; then drop_redundant_vertices.
Ring flatten_arcs_outward(const kernel::Pline& pl, double tolerance);

// Removes right-turning vertices whose notch is at most `tolerance` deep when
// the chord across it is clear, pass after pass; then drop_redundant_vertices.
Ring fill_shallow_notches(Ring ring, double tolerance);

// Removes, one per round and lowest index first, every vertex that repeats
// its predecessor (within 1e-9) or lies on the line through its neighbours
// (|cross| <= 1e-12 × scale², scale the larger of 1 and the box's sides),
// while at least 3 points remain.
Ring drop_redundant_vertices(Ring ring);

// The same in place: the vertices kept move to the front of `ring`, in
// order, and their number is returned.
std::size_t drop_redundant_vertices_in_place(std::span<kernel::P> ring);

// The running box of a ring: from its first point on, each coordinate taken
// when it is lower (higher) than the one so far; the box when every
// coordinate is a number.
kernel::Rect running_box(std::span<const kernel::P> ring);

// drop_redundant_vertices_in_place for a ring whose running box is known.
std::size_t drop_redundant_vertices_in_place(std::span<kernel::P> ring, const kernel::Rect& running);

// 1 for each vertex first .. end - 1 that is kept by the rule above, 0 for one
// that is dropped (both comparisons strict; NaN drops).
std::vector<std::uint8_t> ring_keep_flags(std::span<const kernel::P> ring, double scale, std::size_t first,
                                          std::size_t end);

// The box as one closed counter-clockwise polygon.
std::vector<kernel::Polygon> rect_polygon(const kernel::Rect& box);

// The points closed by a copy of the first one, without holes.
kernel::Polygon ring_to_polygon(std::span<const kernel::P> points);

// Each ring closed (first point repeated) unless it already ends with it.
kernel::Polygon make_closed_polygon(Ring outer, std::vector<Ring> holes);

}  // namespace torvane::nest
