// What the bevel-head planners know of their work: the preset's bevel table,
// the plate thickness and the head's limits, and one beveled loop of a
// placed part as the sheet planner hands it over.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/uuid.hpp"
#include "core/post/post_config.hpp"
#include "core/preset/preset.hpp"
#include "geometry/part.hpp"
#include "kernel/pline.hpp"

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

// The preset's bevel table and thickness with the head's limits.
inline BevelSetup bevel_setup_for_head(const core::ProcessPreset& preset, const core::BevelHead& head) {
  BevelSetup setup;
  setup.rows = preset.bevel;
  setup.thickness_mm = preset.thickness_mm;
  setup.max_tilt_deg = head.max_tilt_deg;
  setup.pivot_height_mm = head.pivot_height_mm;
  setup.tilt_speed_deg_s = head.tilt_speed_deg_s;
  setup.loop_extra_mm = head.loop_extra_mm;
  setup.corner_loop = head.corner_loop;
  return setup;
}

// One closed loop (outline or hole) of a placed copy, cut with the bevel head.
struct BevelLoop {
  std::optional<kernel::P> start;  // the user's start point, on the sheet
  // The bevel of each segment of the contour, by segment index; a segment
  // past the end of the list has none.
  std::vector<std::optional<geometry::Bevel>> segment_bevels;
  core::Lead lead_in;
  std::optional<core::Lead> lead_out;
  kernel::Pline contour;  // placed, closed, sheet millimetres
  double feed_mm_min = 0.0;  // the feed of the leads
  std::uint32_t contour_id = 0;
  base::Uuid instance_id;
  bool is_hole = false;
  friend bool operator==(const BevelLoop&, const BevelLoop&) = default;
};

}  // namespace torvane::cam
