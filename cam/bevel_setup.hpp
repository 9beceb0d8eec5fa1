// What the bevel-head planners know of the preset and the machine's bevel
// head: the bevel table, the plate thickness and the head's limits.
#pragma once

#include <vector>

#include "core/post_config.hpp"
#include "core/preset.hpp"

namespace torvane::cam {

struct BevelSetup {
  std::vector<core::BevelRow> rows;
  double thickness_mm = 0.0;
  double max_tilt_deg = 0.0;
  double pivot_height_mm = 0.0;  // may be negative
  double tilt_speed_deg_s = 0.0;
  double loop_extra_mm = 0.0;
  core::CornerLoop corner_loop = core::CornerLoop::Arc;
  friend bool operator==(const BevelSetup&, const BevelSetup&) = default;
};

}  // namespace torvane::cam
