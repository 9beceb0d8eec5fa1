#include "collision/original_shape.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace torvane::collision {
namespace {

using Points = std::vector<Point>;

SimplePolygon polygon(Points pts) { return new_simple_polygon(std::move(pts)).value(); }

const Points kSlot{{0, 0}, {100, 0}, {100, 100}, {50.5f, 100}, {50.5f, 50}, {49.5f, 50}, {49.5f, 100}, {0, 100}};
const Points kSquare{{0, 0}, {10, 0}, {10, 10}, {0, 10}};

OriginalShape shape(Points pts, ShapeModificationConfig m, ModificationMode mode, DTransformation pre = {}) {
  return OriginalShape{polygon(std::move(pts)), pre, m, mode};
}

TEST(ModifiedCollisionShape, WithoutSettingsOnlyMoved) {
  const DTransformation pre{false, 0.3f, {-50.0f, -50.0f}};
  OriginalShape o = shape(kSlot, {}, ModificationMode::Grow, pre);
  auto out = modified_collision_shape(o);
  ASSERT_TRUE(out) << out.error().message;
  auto moved = transform_polygon_clone(o.shape, compose_d_transformation(pre).value()).value();
  EXPECT_EQ(out->points, moved.points);
  EXPECT_FALSE(out->surrogate.has_value());
  EXPECT_EQ(o.shape.points, kSlot);

  // Offset 0 in either mode is no offset.
  for (auto mode : {ModificationMode::Grow, ModificationMode::Shrink}) {
    OriginalShape zero = shape(kSlot, {std::nullopt, 0.0f, std::nullopt}, mode, pre);
    EXPECT_EQ(modified_collision_shape(zero).value().points, moved.points);
  }
}

TEST(ModifiedCollisionShape, ClosingNeedsAnAreaBound) {
  OriginalShape o = shape(kSlot, {std::nullopt, std::nullopt, std::pair{0.01f, 0.01f}}, ModificationMode::Grow);
  EXPECT_EQ(modified_collision_shape(o).value().points, kSlot);
}

TEST(ModifiedCollisionShape, SecondSimplificationMeasuresFromTheClosedShape) {
  // The closing adds 50 (0.5 % of the slot's area); the two lip points left
  // on the top edge are collinear and go in the second simplification,
  // whose bound of 0.01 % is measured from the closed shape.
  OriginalShape o = shape(kSlot, {0.001f, std::nullopt, std::pair{0.01f, 0.01f}}, ModificationMode::Grow);
  auto out = modified_collision_shape(o);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->points, (Points{{0, 0}, {100, 0}, {100, 100}, {0, 100}}));
  // Without closing, the first simplification leaves the slot alone.
  OriginalShape plain = shape(kSlot, {0.001f, std::nullopt, std::nullopt}, ModificationMode::Grow);
  EXPECT_EQ(modified_collision_shape(plain).value().points, kSlot);
}

TEST(ModifiedCollisionShape, ContainerIsShrunkByItsOffset) {
  OriginalShape o = shape(kSquare, {std::nullopt, 1.0f, std::nullopt}, ModificationMode::Shrink);
  auto out = modified_collision_shape(o);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->bbox, (Rect{1, 1, 9, 9}));
  EXPECT_EQ(out->area, 64.0f);
}

TEST(ModifiedCollisionShape, FailingOffsetEndsTheDerivation) {
  const CollisionError empty{CollisionErrorKind::Input, "Offset resulted in an empty polygon"};
  OriginalShape thin =
      shape({{0, 0}, {1, 0}, {1, 10}, {0, 10}}, {0.001f, 0.6f, std::pair{0.01f, 0.01f}}, ModificationMode::Shrink);
  EXPECT_EQ(modified_collision_shape(thin).error(), empty);
  // A NaN distance is not 0: the offset runs and refuses it.
  OriginalShape nan = shape(kSquare, {std::nullopt, std::numeric_limits<float>::quiet_NaN(), std::nullopt},
                            ModificationMode::Grow);
  EXPECT_EQ(modified_collision_shape(nan).error(), empty);
}

}  // namespace
}  // namespace torvane::collision
