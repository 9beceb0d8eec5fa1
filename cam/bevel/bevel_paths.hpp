// The bevel-head planner of one beveled loop: the loop split into sides at
// its corners, each side cut in one pass per face of its bevel, pass by pass
// over the whole loop, consecutive sides of a pass chained with their corner
// joins, each chain started with its leads and pierce; and the surroundings
// it keeps clear of: the placed outlines of the sheet's other copies.
#pragma once

#include <vector>

#include "base/expected.hpp"
#include "cam/bevel/bevel_setup.hpp"
#include "cam/plan/plan_records.hpp"
#include "cam/plan/toolpath.hpp"
#include "geometry/issue.hpp"
#include "kernel/pline.hpp"

namespace torvane::cam {

// The placed outlines of the sheet's other copies with their boxes.
class NeighbourOutlines {
 public:
  NeighbourOutlines() = default;
  explicit NeighbourOutlines(std::vector<kernel::Pline> outlines);

  // True when p lies inside one of the outlines or nearer than `radius` to
  // one of them.
  bool within(kernel::P p, double radius) const;

  const std::vector<kernel::Pline>& outlines() const { return outlines_; }

 private:
  std::vector<kernel::Pline> outlines_;
  std::vector<kernel::Rect> boxes_;
};

// The planned loop: its steps, its warnings (severity Warning, code Bevel,
// with a position), the first pierce point and where the head ends.
struct BevelPaths {
  std::vector<ToolpathOp> ops;
  std::vector<geometry::Issue> issues;
  P first_pierce;
  P last_point;
};

// Plans the loop, or gives the first failure (severity Error, code Bevel,
// no part or copy ids); nothing planned before a failure is kept.
expected<BevelPaths, geometry::Issue> plan_bevel_paths(const BevelLoop& loop, const BevelSetup& setup,
                                                       const CutSettings& settings, const kernel::Rect& sheet,
                                                       const NeighbourOutlines& neighbours);

}  // namespace torvane::cam
