// Offsets of line/arc polylines that keep arcs as arcs: the parallel offset of
// one polyline by a signed distance (kerf loops, footprints, hole insets) and
// the inward offset of a shape made of an outer loop with islands (pocket
// rings). Pure functions, no state, safe from any thread, deterministic.
#pragma once

#include <span>
#include <vector>

#include "kernel/pline.hpp"

namespace torvane::kernel {

// The polyline moved sideways by d: +d moves each segment to the left of its
// direction of travel (into a counter-clockwise loop), -d to the right.
// Lines stay lines; an arc keeps its centre (radius R - d when it runs
// counter-clockwise, R + d when clockwise). A corner that opens a gap gets
// one arc of radius |d| about the drawn vertex; a corner that folds over is
// trimmed to the meeting point. Where the moved path crosses itself it is cut
// up, the pieces closer than |d| - join_eps to the input are dropped and the
// rest joined (within join_eps) into loops: a pinched region gives several
// loops, an enclosed void a loop of the opposite sense, a collapsed region
// none. Closed input gives closed loops; a chain that cannot be closed comes
// back open. Loops are ordered by where they begin on the moved path; each
// starts on the surviving piece of its lowest-numbered input segment.
// Fewer than 2 vertices (after merging points within pos_eps), or a value
// that is not finite, gives an empty list; d = 0 gives a copy.
std::vector<Pline> parallel_offset(const Pline& pline, double d, double pos_eps = 1e-5,
                                   double join_eps = 1e-4);

// The loops of a shape offset, split by their sense.
struct ShapeOffset {
  std::vector<Pline> ccw_loops;  // rings that follow the outer wall
  std::vector<Pline> cw_loops;   // rings round islands (alone or merged)
};

// The region inside `outer` and outside every island, shrunk by d > 0: the
// boundary of the points at distance d or more from every loop. The outer
// loop is taken counter-clockwise and each island clockwise, whatever their
// drawn sense. The outer moves in keeping its convex corners sharp; islands
// move out with round corners; islands closer than 2d merge with each other
// or with the wall; a region that splits gives several loops. d = 0 gives the
// loops themselves; d < 0 or a value that is not finite gives nothing.
ShapeOffset shape_offset(const Pline& outer, std::span<const Pline> islands, double d,
                         double pos_eps = 1e-5, double join_eps = 1e-4);

}  // namespace torvane::kernel
