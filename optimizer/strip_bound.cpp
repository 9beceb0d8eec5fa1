/*
 * Takes the larger of two lower bounds inside the container's collision shape, total item area
 * over height and the width of each item at its narrowest allowed turn, and converts it to a strip
 * width. Both are shaded slightly downwards so that float rounding does not rule out a width that
 * still works.
 */
#include "optimizer/strip_bound.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include "collision/simple_polygon.hpp"

namespace torvane::optimizer {

namespace inner {

float strip_width_lower_bound(const collision::SPProblem& problem) {
  const collision::Rect& box = problem.layout.container.collision_shape->bbox;
  const float height = box.y_max - box.y_min;
  double area = 0.0;
  for (const auto& [item, demand] : problem.instance.items)
    area += static_cast<double>(demand) * static_cast<double>(item->collision_shape->area);
  float bound = static_cast<float>(area / static_cast<double>(height)) * 0.999999f;

  for (const auto& [item, demand] : problem.instance.items) {
    const collision::RotationSet& rotations = item->orientations.rotations;
    // There is no finite list of angles to try here, so only the area bound accounts for such an
    // item.
    if (rotations.kind == collision::RotationKind::Continuous) continue;
    const std::vector<float> angles =
        rotations.kind == collision::RotationKind::Fixed ? std::vector<float>{0.0f} : rotations.angles;
    const collision::SimplePolygon& shape = *item->collision_shape;
    const float tol = 1e-6f * shape.diameter;
    float t = std::numeric_limits<float>::infinity();
    for (const float angle : angles) {
      const collision::Transformation r = collision::value_or_fatal(collision::rotation_transformation(angle));
      const collision::SimplePolygon turned = collision::value_or_fatal(collision::transform_polygon_clone(shape, r));
      const collision::Rect& rb = turned.bbox;
      // At height 35 a 30 x 40 item (diameter 50) fits only after a quarter turn, giving t = 40
      // less a tolerance of 0.00005. If no angle fits, t stays infinite and so does the result.
      if (rb.y_max - rb.y_min <= height + tol) t = std::min(t, std::max(rb.x_max - rb.x_min - tol, 0.0f));
    }
    bound = std::max(bound, t);
  }
  // Adds back what the strip has beyond the collision box: a strip of 100 around a box 98 wide
  // adds 2.
  return (problem.strip.width - (box.x_max - box.x_min)) + bound;
}

}  // namespace inner

collision::Result<float> strip_width_lower_bound(const collision::SPProblem& problem) {
  return collision::guard_invariants([&] { return inner::strip_width_lower_bound(problem); });
}

}  // namespace torvane::optimizer
