// The flat point lists the page draws parts from: a polyline flattened into
// points (arcs as equal chords within a tolerance), points written around a
// centre as x0, y0, x1, y1, ... rounded to 0.0001 mm, and the diameter of a
// polyline that is a circle.
#pragma once

#include <optional>
#include <vector>

#include "kernel/pline.hpp"

namespace torvane::app::forms {

// The chord tolerance of the page's drawings, in millimetres.
inline constexpr double flat_points_tolerance = 0.02;
// No arc is cut into more steps than this.
inline constexpr int max_arc_steps = 10'000;

// Arcs of more than half a turn are split at their midpoint, vertices within
// 1e-5 mm of the last kept one dropped; then each line gives its start point
// and each arc its start point and the inner points of n equal steps, where
// no chord lies farther than `tol` from the arc. An arc of radius below
// tol + 1e-8, of no length, or whose radius or sweep is not finite gives its
// start point alone. An open polyline ends with its last vertex; a closed one
// does not repeat its first.
std::vector<kernel::P> flatten_pline_points(const kernel::Pline& pl, double tol = flat_points_tolerance);

// The number of equal steps for an arc of radius r and signed sweep: 1 where
// the arc gives its start point alone, else at most max_arc_steps.
int arc_step_count(double radius, double sweep, double tol = flat_points_tolerance);

// Each point minus `centre`, each coordinate times 10,000 rounded half away
// from zero and divided by 10,000, flat: x0, y0, x1, y1, ...
std::vector<double> points_around(kernel::P centre, const std::vector<kernel::P>& points);

// The polyline flattened and written around `centre`; a closed mark repeats
// its first point at the end (`repeat_first`), nothing else does.
std::vector<double> flat_points_around(kernel::P centre, const kernel::Pline& pl, bool repeat_first = false);

// Twice the radius of a polyline that is a whole circle, else none.
std::optional<double> circle_diameter(const kernel::Pline& pl);

}  // namespace torvane::app::forms
