/*
 * Tests points against the placed outlines, using one box per outline, computed at construction,
 * to skip those too far away.
 */
#include "cam/bevel_paths.hpp"

#include <algorithm>

namespace torvane::cam {

NeighbourOutlines::NeighbourOutlines(std::vector<kernel::Pline> outlines) : outlines_(std::move(outlines)) {
  boxes_.reserve(outlines_.size());
  for (const kernel::Pline& pl : outlines_) {
    const auto box = kernel::pline_extents(pl);
    boxes_.push_back(box.value_or(kernel::Rect{{1, 1}, {0, 0}}));  // an empty box holds nothing
  }
}

bool NeighbourOutlines::within(kernel::P p, double radius) const {
  // A negative radius must not shrink the box, or a point just inside an outline would be skipped
  // before the containment test.
  const double grow = std::max(radius, 0.0);
  for (std::size_t i = 0; i < outlines_.size(); ++i) {
    const kernel::Rect& b = boxes_[i];
    if (b.min.x > b.max.x || p.x < b.min.x - grow || p.x > b.max.x + grow || p.y < b.min.y - grow ||
        p.y > b.max.y + grow) {
      continue;
    }
    if (kernel::pline_contains_point(outlines_[i], p)) return true;
    const auto near = kernel::pline_closest_point(outlines_[i], p);
    if (near && near->distance < radius) return true;
  }
  return false;
}

}  // namespace torvane::cam
