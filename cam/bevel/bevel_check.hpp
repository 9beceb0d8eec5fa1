// The check of a finished toolpath's tilted cuts: the beam followed through
// the plate at every depth level of the sheet's cross-sections, sampled along
// every tilted cut and swept round the corners the head turns while tilted,
// and the spots where it would enter a part's material.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "cam/bevel/bevel_setup.hpp"
#include "cam/mill/depth_slices.hpp"
#include "cam/plan/toolpath.hpp"
#include "geometry/issue.hpp"

namespace torvane::cam {

// The walk's state before the first step.
struct TiltedCutStart {
  P at;
  double tilt_deg = 0.0;
  bool torch_on = false;
};

// The bevel table, the thickness and the pivot height of `setup`; the kerf
// and feed that an empty table stands for.
struct BeamModel {
  const BevelSetup& setup;
  double default_kerf_mm = 0.0;
  double default_feed_mm_min = 0.0;
};

// The spots, in the order found, where a tilted cut among `ops` enters a
// part more than 0.05 mm deep at some level; no spot lies within 5 mm of an
// earlier one. `point_tests`, when given, grows by the points measured
// against a level's shapes.
std::vector<P> check_tilted_cuts(std::span<const ToolpathOp> ops, const TiltedCutStart& start,
                                 const DepthSlices& slices, const BeamModel& beam,
                                 std::size_t* point_tests = nullptr);

// The sheet's one Bevel error for the spots (at the first, counting the
// others); none without spots.
std::optional<geometry::Issue> tilted_cut_issue(std::span<const P> spots);

// How deep p lies inside the material of the shapes at level `level`: the
// distance to the nearest contour of the deepest shape holding it; 0 outside
// them all.
double depth_inside_shapes(const DepthSlices& slices, std::size_t level, P p);

}  // namespace torvane::cam
