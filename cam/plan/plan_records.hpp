// The records that pass between the generate driver and the sheet planner:
// the cut settings derived from the machine and the preset, one sheet to
// plan with its placed copies, and the plan that comes back.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "base/uuid.hpp"
#include "cam/plan/toolpath.hpp"
#include "core/files/job_file.hpp"
#include "core/machine/machine.hpp"
#include "core/post/post_config.hpp"
#include "core/preset/preset.hpp"
#include "core/preset/process.hpp"
#include "geometry/issue.hpp"
#include "geometry/part.hpp"
#include "kernel/pline.hpp"

namespace torvane::cam {

// What the planners cut with, built by cut_settings_from_machine_and_preset.
struct CutSettings {
  std::optional<double> mark_feed_mm_min;  // absent: marks are not cut
  std::optional<core::CornerSlowdown> corner_slowdown;
  core::Lead lead_in;
  std::optional<core::Lead> lead_out;
  std::optional<core::SmallHoles> small_holes;
  double cut_width_mm = 0.0;
  double feed_mm_min = 0.0;
  double overcut_mm = 0.0;
  double pierce_delay_s = 0.0;
  double ihs_overhead_s = 0.0;
  double plate_thickness_mm = 0.0;  // the preset's; 0 when unknown
  double rapid_mm_min = 0.0;
  core::CutDirection cut_direction = core::CutDirection::Climb;
  bool chain_blocks = false;
  core::Process process = core::Process::Plasma;
  friend bool operator==(const CutSettings&, const CutSettings&) = default;
};

// The seconds charged per pierce wherever a toolpath is timed.
inline double pierce_seconds(const CutSettings& s) { return s.pierce_delay_s + s.ihs_overhead_s; }

// Mark feed from the mill feed when a Mill preset engraves, else from the
// post when it has marker codes. A Mill preset gets no corner slowdown,
// lead-out (also none on small holes), overcut, pierce delay or one-pierce
// blocks; the IHS overhead counts for Plasma and Waterjet only. Never fails.
CutSettings cut_settings_from_machine_and_preset(const core::ProcessPreset& preset,
                                                 const core::MachineProfile& machine);

// One copy placed on the sheet; the part is shared and only read.
struct PlacedPart {
  base::Uuid instance_id;
  std::shared_ptr<const geometry::Part> part;
  geometry::Placement placement;
};

// The machine's bevel head as planning sees it (from the post).
struct PlanBevelHead {
  double max_tilt_deg = 0.0;
  double pivot_height_mm = 0.0;
  double tilt_speed_deg_s = 0.0;
  double loop_extra_mm = 0.0;
  core::CornerLoop corner_loop = core::CornerLoop::Arc;
  friend bool operator==(const PlanBevelHead&, const PlanBevelHead&) = default;
};

// One sheet to plan. The copies' index order is the tie-break order of every
// later step; the start points belong to parts and serve every copy; the
// sheet's `min` corner is where the head stands before the first step.
struct SheetPlanInput {
  CutSettings settings;
  std::vector<PlacedPart> copies;
  std::vector<core::StartPoint> start_points;
  std::vector<core::BevelRow> bevel_rows;  // read only with a bevel head
  double thickness_mm = 0.0;               // read only with a bevel head
  std::optional<PlanBevelHead> bevel_head;
  kernel::Rect sheet;
};

// The planned sheet: its toolpath, the issues in the order found, and the
// seconds of every op (adding up to the statistics' estimated time).
struct SheetPlan {
  Toolpath toolpath;
  std::vector<geometry::Issue> issues;
  std::vector<double> op_seconds;
};

}  // namespace torvane::cam
