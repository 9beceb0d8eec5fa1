/*
 * Checks how a container is built from an outline and its quality zones: which hazards its base
 * collision engine holds, the square box that engine works in, and which input is refused. The
 * helpers make rectangular outlines and zones, and entities() reads an engine back as a plain
 * list, so a test can compare content and order at once. Errors are compared by their text, which
 * makes the exact wording part of what is checked.
 */
#include "collision/container.hpp"

#include <gtest/gtest.h>

#include "collision/tests/packing_fixtures.hpp"

namespace torvane::collision {
namespace {

using testing::system_cde_config;

OriginalShape rect_shape(float x0, float y0, float x1, float y1, ModificationMode mode = ModificationMode::Shrink) {
  return OriginalShape{polygon_from_rect(Rect{x0, y0, x1, y1}).value(), DTransformation{}, {}, mode};
}

// Both shape lists are filled in step, so index i in either one belongs to boxes[i]. A box that
// makes no valid rectangle fails in value().
QualityZone zone(std::uint64_t quality, std::vector<Rect> boxes) {
  QualityZone z;
  z.quality = quality;
  for (const Rect& b : boxes) {
    auto o = std::make_shared<const OriginalShape>(rect_shape(b.x_min, b.y_min, b.x_max, b.y_max));
    z.collision_shapes.push_back(std::make_shared<const SimplePolygon>(modified_collision_shape(*o).value()));
    z.original_shapes.push_back(std::move(o));
  }
  return z;
}

// Keeps the engine's own iteration order, which the callers compare against, and checks on the way
// that no hazard of a freshly built engine is dynamic.
std::vector<HazardEntity> entities(const CDEngine& e) {
  std::vector<HazardEntity> out;
  for (auto [key, h] : e.hazards) {
    EXPECT_FALSE(h.dynamic);
    out.push_back(h.entity);
  }
  return out;
}

TEST(NewContainer, WithoutZonesTheBaseEngineHoldsOnlyTheExterior) {
  Container c = new_container(rect_shape(0, 0, 10, 4), {}, system_cde_config()).value();
  EXPECT_EQ(entities(*c.base_cde), std::vector<HazardEntity>{HazardEntity{HazardEntity::Exterior{}}});
  // The outline is 10 wide and 4 high, so the engine box gains (10 - 4) / 2 = 3 below and above.
  EXPECT_EQ(c.base_cde->quadtree.bbox, (Rect{0, -3, 10, 7}));
  for (const auto& z : c.quality_zones) EXPECT_FALSE(z.has_value());
  EXPECT_EQ(c.collision_shape->bbox, (Rect{0, 0, 10, 4}));
  // Copies are the same container; a second build is another one.
  Container copy = c;
  EXPECT_TRUE(same_container(c, copy));
  Container other = new_container(rect_shape(0, 0, 10, 4), {}, system_cde_config()).value();
  EXPECT_FALSE(same_container(c, other));
}

TEST(SquareEngineBox, GrowsTheShorterSideAtBothEnds) {
  EXPECT_EQ(square_engine_box(Rect{0, 0, 10, 4}), (Rect{0, -3, 10, 7}));
  EXPECT_EQ(square_engine_box(Rect{0, 0, 4, 10}), (Rect{-3, 0, 7, 10}));
  EXPECT_EQ(square_engine_box(Rect{1, 2, 6, 7}), (Rect{1, 2, 6, 7}));
}

TEST(NewContainer, ZoneHazardsInQualityAndShapeOrder) {
  std::vector<QualityZone> zones;
  // Quality 2 is handed over before quality 0, yet the zero-quality shapes are expected first: the
  // hazards follow the quality, not the order of the argument.
  zones.push_back(zone(2, {Rect{6, 1, 8, 3}}));
  zones.push_back(zone(0, {Rect{1, 1, 2, 2}, Rect{3, 1, 4, 2}}));
  Container c = new_container(rect_shape(0, 0, 10, 4), std::move(zones), system_cde_config()).value();
  const std::vector<HazardEntity> want{
      HazardEntity{HazardEntity::Exterior{}}, HazardEntity{HazardEntity::ZeroQualityShape{0}},
      HazardEntity{HazardEntity::ZeroQualityShape{1}}, HazardEntity{HazardEntity::QualityZoneShape{2, 0}}};
  EXPECT_EQ(entities(*c.base_cde), want);
  // The slots are indexed by quality and stay empty where no zone was given; the assertion ends
  // the test before an empty slot is dereferenced.
  ASSERT_TRUE(c.quality_zones[0] && c.quality_zones[2]);
  EXPECT_EQ(c.quality_zones[0]->collision_shapes.size(), 2u);
  EXPECT_FALSE(c.quality_zones[1]);
}

TEST(NewContainer, ZoneQualityErrors) {
  // {3, 3, 12} breaks both rules and expects the uniqueness message, so that check comes before
  // the range check. 9 is the highest quality accepted.
  struct Case {
    std::vector<std::uint64_t> qualities;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {{3, 3, 12}, "Quality zones must have unique qualities"},
      {{12, 3, 3}, "Quality zones must have unique qualities"},
      {{10}, "All quality zones must be below N_QUALITIES: 10"},
      {{4, 12}, "All quality zones must be below N_QUALITIES: 10"},
      {{9}, nullptr},
  };
  for (const Case& c : cases) {
    std::vector<QualityZone> zones;
    for (std::uint64_t q : c.qualities) zones.push_back(zone(q, {Rect{1, 1, 2, 2}}));
    auto r = new_container(rect_shape(0, 0, 10, 4), std::move(zones), system_cde_config());
    if (c.error) {
      ASSERT_FALSE(r) << c.error;
      EXPECT_EQ(r.error(), (CollisionError{CollisionErrorKind::Input, c.error}));
    } else {
      EXPECT_TRUE(r) << r.error().message;
    }
  }
}

TEST(NewContainer, OutlineModificationErrorPassesThrough) {
  OriginalShape outline = rect_shape(0, 0, 10, 4);
  outline.modification.offset_distance = std::numeric_limits<float>::quiet_NaN();
  auto r = new_container(outline, {}, system_cde_config());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, modified_collision_shape(outline).error().message);
}

TEST(CheckMinQuality, BelowTheNumberOfQualities) {
  EXPECT_TRUE(check_min_quality(std::nullopt));
  EXPECT_TRUE(check_min_quality(0));
  EXPECT_TRUE(check_min_quality(9));
  EXPECT_EQ(check_min_quality(10).error().message, "Item minimum quality must be below 10");
  // The largest 64-bit value must fail just as 10 does; read as a signed number it would be -1 and
  // pass.
  EXPECT_EQ(check_min_quality(~std::uint64_t{0}).error().message, "Item minimum quality must be below 10");
}

}  // namespace
}  // namespace torvane::collision
