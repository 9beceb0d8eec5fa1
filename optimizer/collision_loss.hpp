// How badly a placed shape collides: the loss of two overlapping placed items
// from their surrogate poles, and the loss of an item reaching out of the
// container from its bounding box. Cheap enough for every candidate of a
// search; the separator's tracker and evaluator add them up.
#pragma once

#include <cstddef>
#include <vector>

#include "collision/hazard_collector.hpp"
#include "collision/simple_polygon.hpp"

namespace torvane::optimizer {

// d when d >= eps, else eps^2 / (2 eps - d): stays positive just outside an overlap.
float decayed_depth(float d, float eps);

// Entry points: a shape without a surrogate, or a collector without the
// entity, comes back as an Invariant error.
collision::Result<float> pair_collision_loss(const collision::SimplePolygon& a, const collision::SimplePolygon& b);
collision::Result<float> exterior_collision_loss(const collision::SimplePolygon& a, const collision::Rect& container);
// Drops the entity's own entry from the collector (after a query of its own shape).
collision::Result<void> remove_own_entity(collision::HazardCollector& collector,
                                          const collision::HazardEntity& entity);

namespace inner {
float pair_collision_loss(const collision::SimplePolygon& a, const collision::SimplePolygon& b);
// weight x pair_collision_loss(a, b), bit for bit; or +inf as soon as a part
// of the pole sum shows that it will be larger than `remaining` (a weight
// below 0 or an infinite `remaining` always gives the value).
float weighted_pair_collision_loss(const collision::SimplePolygon& a, const collision::SimplePolygon& b, float weight,
                                   float remaining);
// The poles of one shape in flat arrays, with room for one row of terms.
struct PoleColumns {
  std::vector<float> x, y, r, term;
  std::size_t n = 0;
  void fill(const collision::SPSurrogate& s);
};
// The same with a's poles already in `columns` (filled from a's surrogate).
float weighted_pair_collision_loss(PoleColumns& columns, const collision::SimplePolygon& a,
                                   const collision::SimplePolygon& b, float weight, float remaining);
float exterior_collision_loss(const collision::SimplePolygon& a, const collision::Rect& container);
void remove_own_entity(collision::HazardCollector& collector, const collision::HazardEntity& entity);
}  // namespace inner

}  // namespace torvane::optimizer
