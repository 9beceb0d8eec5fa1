// The surroundings of a beveled loop on its sheet, as the bevel-head planner
// asks about them: the placed outlines of the sheet's other copies, which
// corner loops, leads and pierces must keep clear of.
#pragma once

#include <vector>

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

}  // namespace torvane::cam
