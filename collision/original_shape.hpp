// An outline as the engine keeps it (the polygon as supplied, the move into
// the engine's coordinates, its modification settings and direction) and the
// collision shape derived from it.
#pragma once

#include "collision/d_transformation.hpp"
#include "collision/shape_modification.hpp"
#include "collision/simple_polygon.hpp"

namespace torvane::collision {

// Immutable once built; shared as std::shared_ptr<const OriginalShape>.
struct OriginalShape {
  SimplePolygon shape;                  // in the caller's coordinates
  DTransformation pre_transformation;   // items: centroid to the origin; containers: identity
  ShapeModificationConfig modification;
  ModificationMode mode = ModificationMode::Grow;  // Grow for items, Shrink for containers
};

// Entry point: the shape moved, offset, simplified and with its narrow
// concavities closed as its settings ask, without a surrogate. The first
// failing step's error comes back unchanged.
Result<SimplePolygon> modified_collision_shape(const OriginalShape& original);

namespace inner {
Result<SimplePolygon> modified_collision_shape(const OriginalShape& original);
}

}  // namespace torvane::collision
