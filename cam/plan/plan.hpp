// The sheet planner: one sheet of placed copies turned into its toolpath.
// Every contour is offset to the scrap side and given a start with its
// leads, marks are cut first, parts in holes before their holes, inner cuts
// before outlines, a torch's rapids round the parts already cut free,
// corners slowed, then the statistics and per-op seconds.
// Beveled contours on a sheet with a bevel head go to the bevel-head planner
// and the finished steps are checked for tilted cuts that reach into a part.
// It never fails: every problem becomes an issue and the contour concerned
// is left out.
#pragma once

#include "cam/offset/loop_start.hpp"
#include "cam/plan/plan_records.hpp"

namespace torvane::cam {

SheetPlan plan_sheet(const SheetPlanInput& input);

// The same, keeping the run's shared tables for inspection (tests count the
// hole metrics worked out).
SheetPlan plan_sheet(const SheetPlanInput& input, LoopStartTables& tables);

}  // namespace torvane::cam
