// Walking a toolpath step by step: the step measure (XY length and height
// travel of each step), the statistics of a whole list, and the per-step
// seconds that add up to its estimated time.
#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "cam/plan/toolpath.hpp"

namespace torvane::cam {

// Where the head stands while a toolpath is walked. No height is known until
// the first RapidZ, ZMove or Ramp.
struct PositionTracker {
  bool z_known = false;
  double z = 0.0;
  P xy;
};

struct OpMeasure {
  double xy_mm = 0.0;  // XY length of the step (the jump to a Pierce or MarkOn point included)
  double dz_mm = 0.0;  // height travel; 0 while no height is known
};

// The step's lengths; moves the tracker on.
OpMeasure measure_op(PositionTracker& tracker, const ToolpathOp& op);

// Pierces, cut and rapid lengths and the estimated time of the list, walked
// from `start` with no height known. `pierce_s` is charged per pierce; rapids
// (XY and RapidZ travel) are timed at `rapid_mm_min` when it is positive.
ToolpathStats toolpath_stats(std::span<const ToolpathOp> ops, P start, double pierce_s,
                             double rapid_mm_min);

// One value per step, in step order: rule(op, measure) for each step, with the
// tracker moved on by measure_op before the rule sees it.
template <class Rule>
std::vector<double> collect_per_op_values(std::span<const ToolpathOp> ops,
                                          PositionTracker tracker, Rule&& rule) {
  std::vector<double> out;
  out.reserve(ops.size());
  for (const ToolpathOp& op : ops) {
    const OpMeasure m = measure_op(tracker, op);
    out.push_back(rule(op, m));
  }
  return out;
}

// The seconds of one step measured `m`, by the same speeds as the statistics.
double seconds_of_step(const ToolpathOp& op, OpMeasure m, double pierce_s, double rapid_mm_min);

// The seconds of every step, walked from `start` with no height known; they
// add up to toolpath_stats' est_time_s for the same start and speeds.
std::vector<double> step_seconds(std::span<const ToolpathOp> ops, double pierce_s,
                                 double rapid_mm_min, P start = {});

}  // namespace torvane::cam
