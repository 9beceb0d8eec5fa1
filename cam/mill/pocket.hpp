// Pocket clearing by contour-parallel rings: rings at the tool radius, then a
// stepover further in each, proven clear of the wall and the islands before
// any step is written, cut pass by pass alternating outwards and inwards,
// linked straight where clear, entered by ramps or plunges.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "base/expected.hpp"
#include "cam/mill/features.hpp"
#include "cam/mill/mill_lap.hpp"

namespace torvane::cam {

// The most rings and loop passes (loops of all rings times passes) one
// pocket may take.
inline constexpr std::size_t pocket_ring_limit = 2000;
inline constexpr std::size_t pocket_loop_pass_limit = 60000;

// The proven rings of a pocket: ring l at r + l * stepover from the wall,
// each its loops in cutting direction. NarrowerThanTool, BadShape or TooBig
// when the pocket cannot be cleared soundly in `passes` passes.
expected<std::vector<std::vector<kernel::Pline>>, FeatureProblem> pocket_rings(
    const PlannedFeature& feature, const MillParams& params, const PocketPass& pass,
    std::uint32_t passes);

// Clears the pocket (or a hole too wide to plunge, when `feature.kind` is
// Drill) into `out` from `current`, which becomes the last position when
// anything was cut. On a problem nothing is written.
expected<void, FeatureProblem> plan_pocket(MillOps& out, const PlannedFeature& feature,
                                           const MillParams& params, const PocketPass& pass,
                                           P& current);

}  // namespace torvane::cam
