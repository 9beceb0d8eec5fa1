#include "collision/original_shape.hpp"

#include "collision/concavities.hpp"

namespace torvane::collision {
namespace inner {

Result<SimplePolygon> modified_collision_shape(const OriginalShape& original) {
  const ShapeModificationConfig& m = original.modification;
  SimplePolygon s =
      inner::transform_polygon_clone(original.shape, inner::compose_d_transformation(original.pre_transformation));
  s.surrogate.reset();
  // A NaN distance is not 0: the offset runs and refuses it.
  if (m.offset_distance && !(*m.offset_distance == 0.0f)) {
    // A simplification that follows reads only the points and the area.
    auto offset = inner::offset_polygon(s, original.mode, *m.offset_distance, !m.max_area_change);
    if (!offset) return offset;
    s = std::move(*offset);
  }
  if (m.max_area_change) {
    const float t = *m.max_area_change;
    // The closing reads the diameter besides the points, area and box, the
    // simplification only the points and area: the pole is found once, on
    // the last shape.
    s = inner::simplify_polygon(s, original.mode, t, !m.concavity_closing);
    if (m.concavity_closing) {
      s.diameter = inner::points_diameter(s.points);
      s = inner::close_concavities(s, original.mode, m.concavity_closing->first, m.concavity_closing->second,
                                   kConcavityWorkBudget, false);
      s = inner::simplify_polygon(s, original.mode, t / 10.0f);
    }
  }
  return s;
}

}  // namespace inner

Result<SimplePolygon> modified_collision_shape(const OriginalShape& original) {
  return guard_invariants([&] { return inner::modified_collision_shape(original); });
}

}  // namespace torvane::collision
