// Preparation of one sheet run: per distinct part its nesting outline (the
// outer contour covering the item's cover points), its footprint (that
// outline grown by half the spacing plus 0.005 mm, as a point ring about the
// part's bbox centre) and its allowed rotations; every fixed item as convex
// pieces on its sheet; then the placer's problem over them.
//
// Shapes are keyed by the id of the item's part alone. A mirrored copy is
// handed the twin record that geometry::mirror_part makes, and the twin
// carries its own id (geometry::mirrored_part_id: the first six bytes XORed
// with "mirror"), so a mirrored and an unmirrored copy of an asymmetric part
// each nest with their true shape; no key beyond the part id is needed.
//
// The nesting outline unites the outer contour with the closed hull of the
// cover points. The overlay unites point polygons only, so the contour is
// taken counter-clockwise and its arcs flattened outward at 0.01 mm (the
// ring contains the true outline and strays at most 0.01 mm from it) before
// the union; every ring of the union (outers and holes) counts as a loop, and
// only a single loop with area is the outline (a hole of the union gives the
// fallback). The fallback hull of the contour and the cover points is taken
// over the contour flattened outward at 0.1 mm as well: a hull over chords
// would lie inside convex arcs and let the footprint fall up to 0.1 mm short
// of the part grown by half the spacing. Without a hull of three points the
// outline is the contour itself, arcs kept.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "geometry/part.hpp"
#include "kernel/pline.hpp"
#include "nest/problem/problem.hpp"
#include "nest/race/run_records.hpp"

namespace torvane::nest {

// How far footprints grow beyond the nesting outline: spacing / 2 + 0.005.
double footprint_grow(double spacing);

// The prepared problem of the run's items and fixed items.
NestProblem prepare_problem(const NestInput& input);

// Asked before the work of each distinct part and each fixed item: true
// stops the preparation.
using PrepareStopTest = std::function<bool()>;

// prepare_problem, none when `stop` fired first.
std::optional<NestProblem> prepare_problem_until(const NestInput& input, const PrepareStopTest& stop);

// No copy can fit the usable area in any turn: every footprint reaches at
// least half the spacing plus 0.005 mm beyond its outline on every side, so
// a spacing at which twice that exceeds the area's shorter side (or one that
// is not a number) leaves no room for anything.
bool spacing_leaves_no_room(const NestInput& input);

// The outer contour united with the hull of the cover points (see above),
// counter-clockwise; the contour itself when the hull has 2 points or fewer.
kernel::Pline nesting_outline(const geometry::Part& part, std::span<const kernel::P> cover_points);

// The outline grown outward by `grow` (its largest closed loop; the outline
// itself when grow <= 0), counter-clockwise, flattened outward and its shallow
// notches filled at tolerances scaled by its diagonal, minus `centre`. The
// outline's box grown by `grow` when that leaves no ring with area (a square
// of side 2 grow about the centre for an outline without a box).
std::vector<kernel::P> footprint_points(const kernel::Pline& outline, double grow, kernel::P centre);

// A fixed item as convex pieces in sheet coordinates: a placed copy's
// footprint as movable parts have it; an area already cut grown so that the
// parts' own footprints keep exactly `clearance` from it.
FixedObstacle fixed_obstacle_shape(const FixedItem& item, double spacing);

// Appends a, a + 90, a + 180, a + 270 (reduced into [0, 360)), each unless an
// angle already in the list before the call lies within 0.001 degrees of it.
void add_right_angle_family(std::vector<double>& angles, double a);

// The rotations a new part may take: {0} or the quarter turns for a block;
// otherwise n equal steps for as_drawn, 90, 45 and 15, and for any the
// quarter turns plus the families of the smallest box, of the tightest pair
// with a half-turned copy and of a long diagonal edge, as the footprint
// (about its centre) and the sheet size (width, height) call for.
std::vector<double> rotation_set(Turns turns, bool is_block, std::span<const kernel::P> footprint,
                                 kernel::P sheet_size);

}  // namespace torvane::nest
