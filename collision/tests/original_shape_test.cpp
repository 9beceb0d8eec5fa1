#include "collision/original_shape.hpp"

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "collision/concavities.hpp"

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

// A finely flattened ring of n points with narrow slots cut into it at
// every tenth of its length: every step has work to do.
Points slotted_ring(int n) {
  Points pts;
  for (int k = 0; k < n; ++k) {
    const double a = 2 * std::numbers::pi * k / n;
    const double r = (k % (n / 10)) < 2 ? 40.0 : 50.0 + 0.01 * std::sin(7.0 * k);
    pts.push_back({float(r * std::cos(a)), float(r * std::sin(a))});
  }
  return pts;
}

// The preparation finds the pole once, on its last shape, and skips the
// measures nothing reads in between: its result is the one the public
// steps give when run one by one, each measuring its own result.
TEST(ModifiedCollisionShape, SameAsTheStepsOneByOne) {
  const ShapeModificationConfig items{0.001f, 0.5f, std::pair{0.01f, 0.01f}};
  const ShapeModificationConfig containers{0.001f, 0.2f, std::pair{0.05f, 0.05f}};
  const ShapeModificationConfig no_offset{0.01f, std::nullopt, std::pair{0.05f, 0.05f}};
  const ShapeModificationConfig no_closing{0.001f, 0.5f, std::nullopt};
  struct Case {
    Points outline;
    ShapeModificationConfig m;
    ModificationMode mode;
  };
  const std::vector<Case> cases{{slotted_ring(600), items, ModificationMode::Grow},
                                {slotted_ring(600), containers, ModificationMode::Shrink},
                                {slotted_ring(2000), no_offset, ModificationMode::Grow},
                                {slotted_ring(600), no_closing, ModificationMode::Grow},
                                {kSlot, items, ModificationMode::Grow}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.outline.size() << " points, mode " << int(c.mode));
    SimplePolygon want = polygon(c.outline);
    if (c.m.offset_distance) want = offset_polygon(want, c.mode, *c.m.offset_distance).value();
    want = simplify_polygon(want, c.mode, *c.m.max_area_change).value();
    if (c.m.concavity_closing) {
      const auto [d, a] = *c.m.concavity_closing;
      want = close_concavities(want, c.mode, d, a).value();
      want = simplify_polygon(want, c.mode, *c.m.max_area_change / 10).value();
    }
    const SimplePolygon got = modified_collision_shape(shape(c.outline, c.m, c.mode)).value();
    EXPECT_LT(got.points.size(), c.outline.size());
    EXPECT_EQ(got.points, want.points);
    EXPECT_EQ(got.area, want.area);
    EXPECT_EQ(got.bbox, want.bbox);
    EXPECT_EQ(got.diameter, want.diameter);
    EXPECT_EQ(got.poi, want.poi);
  }
}

}  // namespace
}  // namespace torvane::collision
