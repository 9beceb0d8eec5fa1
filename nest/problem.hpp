// The prepared problem of one sheet run, shared read-only by every strategy of
// the run: one record per distinct part with its footprint, convex pieces and
// orientations, the part of every instance, the fixed obstacles, the usable
// sheet box, the sheet limit and the gather mode.
#pragma once

#include <cstdint>
#include <vector>

#include "kernel/pline.hpp"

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

struct NestProblem {
  std::vector<NestPart> parts;
  std::vector<std::uint64_t> instance_part;  // part index of every instance, in item order
  std::vector<FixedObstacle> obstacles;
  kernel::Rect sheet_box;                    // the usable sheet area
  std::uint32_t sheet_limit = 1;             // at least 1
  Gather gather = Gather::bottom_left;
};

}  // namespace torvane::nest
