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

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "geometry/part.hpp"
#include "kernel/pline.hpp"
#include "nest/problem/problem.hpp"
#include "nest/race/run_records.hpp"

namespace torvane::nest {

// How far footprints grow beyond the nesting outline: spacing / 2 + 0.005.
double footprint_grow(double spacing);

// One part's shapes as every run of an arrange nests it: the nesting outline
// over the cover points, the footprint grown from it and its convex pieces.
struct PreparedPart {
  kernel::Pline outline;
  std::vector<kernel::P> footprint;
  std::vector<std::vector<kernel::P>> pieces;
};

// The shapes of one arrange's parts, each made once and shared by every run
// of it (the holes pass's fills and checks, the sheet runs, the refills):
// the copies of a part share one prepared shape, and a quick run (a hole's
// fill) that meets the same copies, sheet and obstacles again takes the
// problem it prepared before, with the no-fit polygons and free regions it
// has filled since. Everything it hands out is what a fresh preparation
// makes, so a run gives the same layout with it as without. A part is known
// by its record and cover points, never by its id alone. Safe to share
// between threads.
class PreparedShapes {
 public:
  // The part's shapes over the cover points at footprint growth `grow`.
  std::shared_ptr<const PreparedPart> part(const std::shared_ptr<const geometry::Part>& part,
                                           const CoverPoints& cover, double grow);
  // The part's nesting outline over the cover points.
  kernel::Pline outline(const std::shared_ptr<const geometry::Part>& part, const CoverPoints& cover);
  // The distinct part of a run for the item: its shapes, turned by the
  // run's rotations for a usable area of size `sheet`.
  NestPart nest_part(const NestItem& item, double spacing, Turns turns, kernel::P sheet);
  // The quick run's problem of these items, settings and extra obstacles:
  // the one prepared before for the same, else `make`'s (kept when there
  // is one). Up to `kept_problems` of the latest are kept.
  using MakeProblem = std::function<std::optional<NestProblem>()>;
  std::shared_ptr<const NestProblem> quick_problem(const NestInput& input, std::span<const FixedObstacle> extra,
                                                   const MakeProblem& make);
  static constexpr std::size_t kept_problems = 4;

 private:
  struct Variant;
  struct KeptProblem;
  std::mutex mutex_;
  std::unordered_map<const geometry::Part*, std::vector<std::shared_ptr<Variant>>> parts_;
  std::vector<std::shared_ptr<KeptProblem>> problems_;  // latest last
  std::shared_ptr<Variant> variant(const std::shared_ptr<const geometry::Part>& part, const CoverPoints& cover);
};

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
