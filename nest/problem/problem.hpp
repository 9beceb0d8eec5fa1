// The prepared problem of one sheet run, shared read-only by every strategy of
// the run: one record per distinct part with its footprint, convex pieces and
// orientations, the part of every instance, the fixed obstacles, the usable
// sheet box, the sheet limit and the gather mode.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "kernel/pline.hpp"
#include "nest/problem/nfp.hpp"

namespace torvane::nest {

// The corner or edge a layout packs towards.
enum class Gather : std::uint8_t {
  bottom_left = 0,
  bottom_right = 1,
  top_left = 2,
  top_right = 3,
  bottom = 4,  // along the bottom edge: the cross axis is x
  left = 5,    // along the left edge: the cross axis is y
};

// The axis across which a layout's breadth is measured: x for bottom, y for
// left, and for the corners x on a sheet at least as tall as wide, else y.
// The main axis is the other one.
enum class Axis : std::uint8_t { x = 0, y = 1 };
Axis cross_axis(Gather gather, const kernel::Rect& sheet_box);

// One orientation of a part: the box of its footprint turned by angle_deg
// about the reference point (the centre of the part's bounding box).
struct PartOrientation {
  double min_x = 0.0;
  double min_y = 0.0;
  double max_x = 0.0;
  double max_y = 0.0;
  double angle_deg = 0.0;
};

// One distinct part of the run.
struct NestPart {
  std::vector<kernel::P> footprint;                 // counter-clockwise, about the reference point
  std::vector<std::vector<kernel::P>> pieces;       // convex pieces of the footprint
  std::vector<PartOrientation> orientations;        // distinct orientations, in the order of the angles
  std::vector<std::uint32_t> right_angle;           // orientations at a multiple of 90 degrees (within 0.001)
  double footprint_area = 0.0;
  double part_area = 0.0;                           // the part's own area_mm2
};

// An area of a sheet that may not be used: convex rings in sheet coordinates.
struct FixedObstacle {
  std::vector<std::vector<kernel::P>> pieces;
  std::uint32_t sheet = 0;
};

// The once-filled cells of a problem (no-fit polygons, free regions);
// defined with the placer.
struct ProblemCells;

// Read-only once shared between threads; only its cells fill, each once.
// Obstacles may be appended only before it is shared. Built by
// new_nest_problem (a problem made by hand has no cells and serves only the
// records that read its lists).
struct NestProblem {
  std::vector<NestPart> parts;
  std::vector<std::uint64_t> instance_part;  // part index of every instance, in item order
  std::vector<FixedObstacle> obstacles;
  kernel::Rect sheet_box;                    // the usable sheet area
  std::uint32_t sheet_limit = 1;             // at least 1
  Gather gather = Gather::bottom_left;
  std::vector<std::uint64_t> base;           // flat orientation number of a part's orientation 0
  std::uint64_t orientation_count = 0;
  std::shared_ptr<ProblemCells> cells;
};

// One distinct part: convex pieces of the footprint and the distinct
// orientations among `angles` (an angle whose turned footprint, rounded to
// 1e-5 mm, is the point set of one accepted earlier adds nothing); indices
// at a multiple of 90 degrees (within 0.001) in right_angle.
NestPart prepare_nest_part(std::span<const kernel::P> footprint, std::span<const double> angles, double part_area);
// The same with the footprint's convex pieces already made.
NestPart prepare_nest_part(std::span<const kernel::P> footprint, std::vector<std::vector<kernel::P>> pieces,
                           std::span<const double> angles, double part_area);

// The problem with its flat orientation numbers and empty cells; sheet_limit
// is raised to 1.
NestProblem new_nest_problem(const kernel::Rect& sheet_box, Gather gather, std::uint32_t sheet_limit,
                             std::vector<NestPart> parts, std::vector<std::uint64_t> instance_part,
                             std::vector<FixedObstacle> obstacles);

// The no-fit polygon of moving (b, j) around fixed (a, i), computed on first
// use and shared by every pair of the same parts and relative angle (rounded
// to 1e-6 degrees), with the fixed orientation's angle: turn a query by
// minus that angle into the value's frame.
struct NfpLookup {
  std::shared_ptr<const NoFitPolygon> nfp;
  double fixed_angle_deg = 0.0;
};
NfpLookup nfp_table_lookup(const NestProblem& problem, std::uint64_t a, std::uint64_t i, std::uint64_t b,
                           std::uint64_t j);

// How many no-fit polygons the problem has computed (each cell once).
std::uint64_t nfp_cells_computed(const NestProblem& problem);

}  // namespace torvane::nest
