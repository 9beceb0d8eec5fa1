/*
 * Builds small collision engines from a root box and a few hazards, then checks which hazards a
 * query shape hits. Helper functions turn plain coordinates into shared outlines and wrap these as
 * hazards, so a test states its geometry in numbers and works out the expected hits by hand. Most
 * engine tests ask the same question twice: once for a yes or no answer, and once through a
 * collector whose contents are compared with the expected entities. The last tests leave the
 * engine aside and pin down how the collector, the key set and entity equality treat versions and
 * single fields. Each test builds its own engine, so no state passes between them.
 */
#include "collision/cd_engine.hpp"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "collision/fail_fast.hpp"

namespace torvane::collision {
namespace {

const CDEConfig kConfig{4, 64, {}};

// The result is unwrapped unchecked, so the points must form an outline that new_simple_polygon
// accepts.
std::shared_ptr<const SimplePolygon> poly(std::vector<Point> pts) {
  return std::make_shared<const SimplePolygon>(new_simple_polygon(std::move(pts)).value());
}

// The corners run counter-clockwise from (x0, y0) as long as x0 < x1 and y0 < y1.
std::shared_ptr<const SimplePolygon> rect(float x0, float y0, float x1, float y1) {
  return poly({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

// The false flag keeps the container out of dynamic_hazards, so restoring dynamic hazards leaves
// it in place.
Hazard exterior(std::shared_ptr<const SimplePolygon> outline) {
  return Hazard{HazardEntity::Exterior{}, std::move(outline), false};
}

// The transformation is the identity because the test shapes are given directly in container
// coordinates. Two items are equal only if both id and slot agree; lookups by PlacedItemKey use
// the slot with version 1.
HazardEntity item(std::uint64_t id, std::uint32_t slot) {
  return HazardEntity::PlacedItem{id, PlacedItemKey{1, slot}, DTransformation{false, 0.0f, {0.0f, 0.0f}}};
}

// The true flag makes this a dynamic hazard, one that restore_dynamic_hazards may remove or add.
Hazard placed(std::uint64_t id, std::uint32_t slot, std::shared_ptr<const SimplePolygon> shape) {
  return Hazard{item(id, slot), std::move(shape), true};
}

// The container [0, 10] x [0, 4] in its square engine box.
CDEngine strip_engine() {
  // The box reaches 3 units below and 3 above the strip. Queries there lie inside the quadtree's
  // area yet outside the container, a case that cannot arise when box and container coincide.
  return new_cd_engine(Rect{0, -3, 10, 7}, {exterior(rect(0, 0, 10, 4))}, kConfig).value();
}

// Keeps the collector's iteration order, which is index order, so comparing the vectors checks the
// order and the number of hits as well as the entities.
std::vector<HazardEntity> collected(const HazardCollector& c) {
  std::vector<HazardEntity> out;
  for (auto e : c) out.push_back(e.entity);
  return out;
}

TEST(CDEngine, NeedsAnExterior) {
  auto r = new_cd_engine(Rect{0, 0, 10, 10}, {Hazard{HazardEntity::ZeroQualityShape{0}, rect(1, 1, 2, 2), false}},
                         kConfig);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (CollisionError{CollisionErrorKind::Invariant, "No exterior hazard registered in the CDE"}));
}

TEST(CDEngine, ShapeLeavingTheRootBoxHitsTheExteriorOnce) {
  CDEngine e = new_cd_engine(Rect{0, 0, 10, 10}, {exterior(rect(0, 0, 10, 10))}, kConfig).value();
  // Crosses the container's outline with two edges and leaves the box.
  auto shape = rect(8, 4, 12, 6);
  EXPECT_TRUE(detect_poly_collision(e, *shape).value());
  HazardCollector c;
  ASSERT_TRUE(collect_shape_collisions(e, *shape, c));
  // Two edges meet the same hazard, yet it takes one entry, because the collector stores hits by
  // key.
  EXPECT_EQ(c.len(), 1u);
  EXPECT_TRUE(c.contains(e.exterior_key));
  EXPECT_EQ(collected(c), std::vector<HazardEntity>{HazardEntity::Exterior{}});
  // Wholly outside the box, far away: still an answer.
  EXPECT_TRUE(detect_poly_collision(e, *rect(100, 100, 101, 101)).value());
  // Inside, touching nothing.
  EXPECT_FALSE(detect_poly_collision(e, *rect(4, 4, 5, 5)).value());
}

TEST(CDEngine, ExteriorInsideTheRootBoxButOutsideTheContainer) {
  CDEngine e = strip_engine();
  // The first two shapes lie wholly above and below the strip and cross no edge of it, so the
  // exterior has to be found by position alone. The third spans y = 3.5 to 5 and crosses the top
  // edge at y = 4.
  for (auto shape : {rect(2, 5, 3, 6), rect(2, -2.5f, 9, -0.5f), rect(0.5f, 3.5f, 2, 5)}) {
    EXPECT_TRUE(detect_poly_collision(e, *shape).value());
    HazardCollector c;
    ASSERT_TRUE(collect_shape_collisions(e, *shape, c));
    EXPECT_EQ(collected(c), std::vector<HazardEntity>{HazardEntity::Exterior{}});
  }
  EXPECT_FALSE(detect_poly_collision(e, *rect(2, 1, 3, 2)).value());
}

// In both cases the outlines never cross: one shape lies strictly within the other. A search for
// intersecting edges would miss them, so these queries depend on the containment tests in each
// direction.
TEST(CDEngine, ContainmentBothWays) {
  CDEngine e = strip_engine();
  ASSERT_TRUE(register_hazard(e, placed(0, 1, rect(2, 0.5f, 6, 3.5f))));
  ASSERT_TRUE(register_hazard(e, placed(1, 2, rect(7.2f, 1.2f, 7.4f, 1.4f))));
  struct Case {
    std::shared_ptr<const SimplePolygon> shape;
    HazardEntity hit;
  };
  const Case cases[] = {
      {rect(3, 1, 4, 2), item(0, 1)},          // inside the big item
      {rect(7, 1, 8, 2), item(1, 2)},          // around the small one
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(detect_poly_collision(e, *c.shape).value());
    HazardCollector col;
    ASSERT_TRUE(collect_shape_collisions(e, *c.shape, col));
    EXPECT_EQ(collected(col), std::vector<HazardEntity>{c.hit});
  }
}

TEST(CDEngine, OwnOutlineIgnoredByItsKey) {
  CDEngine e = strip_engine();
  auto shape = poly({{3, 1}, {5, 1.5f}, {4, 3}, {3.5f, 2}});
  ASSERT_TRUE(register_hazard(e, placed(7, 3, shape)));
  std::optional<HazardKey> key = placed_item_hazard_key(e, PlacedItemKey{1, 3});
  ASSERT_TRUE(key);
  EXPECT_FALSE(placed_item_hazard_key(e, PlacedItemKey{1, 4}));
  // The shape coincides with its own registered outline, so a plain query reports a hit. Leaving
  // out the hazard's key, singly or through a set, must clear it.
  EXPECT_TRUE(detect_poly_collision(e, *shape).value());
  EXPECT_FALSE(detect_poly_collision_ignoring(e, *shape, *key).value());
  HazardKeySet own;
  own.insert(*key);
  EXPECT_FALSE(detect_poly_collision_filtered(e, *shape, own).value());
  // A registered outline always finds its own hazard.
  HazardCollector c;
  ASSERT_TRUE(collect_shape_collisions(e, *shape, c));
  EXPECT_TRUE(c.contains(*key));
  // The unfiltered collection includes the shape's own hazard. Removing it by entity leaves the
  // real collisions, here none.
  ASSERT_TRUE(c.remove_entity(item(7, 3)));
  EXPECT_EQ(c.len(), 0u);
}

TEST(CDEngine, DeregisterNeedsARegisteredEntity) {
  CDEngine e = strip_engine();
  auto r = deregister_hazard(e, item(9, 9));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (CollisionError{CollisionErrorKind::Invariant, "Cannot deregister hazard that is not registered"}));
  ASSERT_TRUE(register_hazard(e, placed(9, 9, rect(1, 1, 2, 2))));
  auto removed = deregister_hazard(e, item(9, 9));
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->entity, item(9, 9));
  // The query overlaps the square from (1, 1) to (2, 2) that was just removed, so a stale entry in
  // the quadtree would show up as a hit.
  EXPECT_FALSE(detect_poly_collision(e, *rect(1.5f, 1.5f, 2.5f, 2.5f)).value());
  // The exterior is the one hazard left.
  EXPECT_EQ(e.hazards.size(), 1u);
}

// The keys come in the order the engine's hazard map iterates them, so a comparison also notices a
// change of order.
std::vector<HazardKey> keys(const CDEngine& e) {
  std::vector<HazardKey> out;
  for (auto entry : e.hazards) out.push_back(entry.key);
  return out;
}

TEST(CDEngine, RestoreDynamicHazards) {
  auto zone_shape = rect(8, 0.5f, 9, 1.5f);
  CDEngine e = new_cd_engine(Rect{0, -3, 10, 7},
                             {exterior(rect(0, 0, 10, 4)), Hazard{HazardEntity::ZeroQualityShape{0}, zone_shape, false}},
                             kConfig)
                   .value();
  // Item k covers x from 2k to 2k + 1 and y from 2 to 3, and sits in slot k + 1. Item 3, for
  // example, covers x from 6 to 7 in slot 4.
  for (std::uint32_t k = 0; k < 4; ++k)
    ASSERT_TRUE(register_hazard(e, placed(k, k + 1, rect(static_cast<float>(k) * 2, 2, static_cast<float>(k) * 2 + 1, 3))));
  // Comparing keys rather than entities exposes a hazard that was dropped and registered again
  // under another key.
  const std::vector<HazardKey> before = keys(e);

  // Its own dynamic hazards, in any order: nothing changes.
  std::vector<Hazard> own = dynamic_hazards(e);
  ASSERT_EQ(own.size(), 4u);
  // After the swap item 3 comes first. This tests that order does not matter, and the next step
  // uses it to drop item 3 by skipping own[0].
  std::swap(own[0], own[3]);
  ASSERT_TRUE(restore_dynamic_hazards(e, own));
  EXPECT_EQ(keys(e), before);

  // One item gone, another new: only they change.
  std::vector<Hazard> target(own.begin() + 1, own.end());
  target.push_back(placed(9, 9, rect(1, 0.5f, 1.5f, 1)));
  ASSERT_TRUE(restore_dynamic_hazards(e, target));
  // The exterior, the zone, the three items kept and the new one make six.
  EXPECT_EQ(e.hazards.size(), 6u);
  EXPECT_FALSE(placed_item_hazard_key(e, PlacedItemKey{1, 4}));  // own[0] was item 3
  EXPECT_TRUE(placed_item_hazard_key(e, PlacedItemKey{1, 9}));
  // This query lies inside the new item, and the next one inside the place item 3 has left.
  // Together they show that the quadtree was updated along with the hazard map.
  EXPECT_TRUE(detect_poly_collision(e, *rect(1.2f, 0.6f, 1.3f, 0.7f)).value());
  EXPECT_FALSE(detect_poly_collision(e, *rect(6.2f, 2.2f, 6.3f, 2.3f)).value());

  // Empty: only the exterior and the zone stay.
  ASSERT_TRUE(restore_dynamic_hazards(e, {}));
  std::vector<HazardEntity> left;
  for (auto entry : e.hazards) left.push_back(entry.value.entity);
  EXPECT_EQ(left, (std::vector<HazardEntity>{HazardEntity::Exterior{}, HazardEntity::ZeroQualityShape{0}}));
  EXPECT_FALSE(detect_poly_collision(e, *rect(2.2f, 2.2f, 2.3f, 2.3f)).value());
  EXPECT_TRUE(detect_poly_collision(e, *rect(8.2f, 0.7f, 8.3f, 0.8f)).value());
}

TEST(CDEngine, CallbackStopsTheShapeCollection) {
  CDEngine e = strip_engine();
  // Three hazards share one outline, so the query meets all of them and the order in which they
  // are found does not affect the counts below.
  for (std::uint32_t k = 0; k < 3; ++k) ASSERT_TRUE(register_hazard(e, placed(k, k + 1, rect(2, 1, 6, 3))));
  auto shape = rect(1, 1.5f, 9, 2.5f);
  HazardCollector c;
  int calls = 0;
  // The callback returns true on its second call, which ends the search with two hazards
  // collected. The result is true because the callback stopped it; in the run below it never does,
  // so all three are collected and the result is false.
  EXPECT_TRUE(collect_shape_collisions_until(e, *shape, c, [&](const HazardEntity&) { return ++calls == 2; }).value());
  EXPECT_EQ(c.len(), 2u);
  c.clear();
  calls = 0;
  EXPECT_FALSE(collect_shape_collisions_until(e, *shape, c, [&](const HazardEntity&) { return ++calls == 9; }).value());
  EXPECT_EQ(c.len(), 3u);
}

TEST(SurrogateCollides, PolesAndPiers) {
  CDEngine e = strip_engine();
  ASSERT_TRUE(register_hazard(e, placed(0, 1, rect(4, 1, 6, 3))));
  // This puts the surrogate's origin at the hazard's centre. Without poles or piers there is
  // nothing to test, so even there no collision is reported.
  const Transformation at_hazard = rotation_translation_transformation(0.0f, 5.0f, 2.0f).value();
  SPSurrogate empty;
  EXPECT_FALSE(surrogate_collides(e.quadtree, empty, at_hazard).value());

  SPSurrogate s;
  s.poles = {Circle{{0, 0}, 0.5f}, Circle{{3, 1}, 0.5f}};
  s.fail_fast_pole_count = 1;
  // The first pole, moved to (3.8, 2), crosses the hazard's left edge.
  EXPECT_TRUE(surrogate_collides(e.quadtree, s, rotation_translation_transformation(0.0f, 3.8f, 2.0f).value()).value());
  // At (2, 2) the first pole spans x from 1.5 to 2.5, well short of the hazard's left edge at x =
  // 4.
  EXPECT_FALSE(surrogate_collides(e.quadtree, s, rotation_translation_transformation(0.0f, 2.0f, 2.0f).value()).value());
  // Only the fail-fast poles count: the second would land on the hazard.
  EXPECT_FALSE(surrogate_collides(e.quadtree, s, rotation_translation_transformation(0.0f, 1.5f, 1.0f).value()).value());
  // A pier, turned by 90 degrees, reaching into the hazard.
  SPSurrogate p;
  p.piers = {Edge{{0, 0}, {2, 0}}};
  // The turned pier runs from (5, -0.5) to (5, 1.5), through the container's bottom edge at y = 0
  // and the hazard's at y = 1.
  EXPECT_TRUE(surrogate_collides(e.quadtree, p, rotation_translation_transformation(1.5707964f, 5.0f, -0.5f).value()).value());
  // Unturned, the pier runs from (1, 0.5) to (3, 0.5), between the container's bottom edge and the
  // hazard.
  EXPECT_FALSE(surrogate_collides(e.quadtree, p, rotation_translation_transformation(0.0f, 1.0f, 0.5f).value()).value());
}

TEST(CDEngine, VirtualRootIsTheDeepestContainingNode) {
  CDEngine e = strip_engine();
  ASSERT_TRUE(register_hazard(e, placed(0, 1, rect(4, 1, 6, 3))));
  // A box larger than the root fits no node, and the answer falls back to the root itself.
  EXPECT_EQ(&virtual_root(e, Rect{-1, -1, 11, 11}), &e.quadtree);
  EXPECT_EQ(&virtual_root(e, Rect{4, 1, 6, 3}), &e.quadtree);  // straddles the midline x = 5
  const QTNode& deep = virtual_root(e, Rect{6.1f, 0.1f, 6.2f, 0.2f});
  EXPECT_NE(&deep, &e.quadtree);
  // Levels count down on the way from the root to the leaves.
  EXPECT_LT(deep.level, e.quadtree.level);
  // Had a child contained the box, the descent would have gone on into it. A node without children
  // ends the descent by itself.
  if (deep.has_children())
    for (int k = 0; k < 4; ++k) {
      const Rect& b = deep.children[k].bbox;
      EXPECT_FALSE(b.x_min <= 6.1f && b.y_min <= 0.1f && 6.2f <= b.x_max && 0.2f <= b.y_max) << k;
    }
}

TEST(HazardCollector, SlotsVersionsAndMask) {
  HazardCollector c = HazardCollector::with_capacity(8);
  // In a HazardKey the version comes first and the index second: this is version 3 at index 5.
  const HazardKey k5{3, 5};
  c.insert(k5, item(1, 1));
  EXPECT_TRUE(c.contains(k5));
  EXPECT_FALSE(c.contains(HazardKey{1, 5})) << "masked index, another version";
  EXPECT_FALSE(c.contains(HazardKey{3, 69})) << "same mask bit, index past the slots";
  EXPECT_FALSE(c.contains(HazardKey{3, 6})) << "mask bit clear";
  c.insert(HazardKey{1, 5}, item(2, 2));  // older: kept out
  EXPECT_EQ(collected(c), std::vector<HazardEntity>{item(1, 1)});
  c.insert(k5, item(3, 3));  // same version: replaced
  c.insert(HazardKey{5, 5}, item(4, 4));  // newer: overwrites
  EXPECT_EQ(c.len(), 1u);
  EXPECT_TRUE(c.contains(HazardKey{5, 5}));
  c.insert(HazardKey{1, 2}, item(5, 5));
  EXPECT_EQ(collected(c), (std::vector<HazardEntity>{item(5, 5), item(4, 4)}));  // index order
  c.remove(HazardKey{1, 5});  // wrong version: nothing
  EXPECT_EQ(c.len(), 2u);
  c.remove(HazardKey{5, 5});
  EXPECT_EQ(c.len(), 1u);
  // A set bit therefore means only that the index may be occupied, and contains still has to look
  // at the slot. A clear bit is a sure no.
  EXPECT_NE(c.mask() & (1u << 5), 0u) << "removal keeps the mask bit";

  // This entity went with its key above, so removal by entity has nothing to find and returns an
  // error, whereas remove with an unknown key does nothing.
  auto r = c.remove_entity(item(4, 4));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (CollisionError{CollisionErrorKind::Invariant, "HazardEntity not found in collector"}));
  ASSERT_TRUE(c.remove_entity(item(5, 5)));
  EXPECT_EQ(c.len(), 0u);
  // Refill the collector so that clear has both an entry and a mask bit to reset.
  c.insert(HazardKey{1, 2}, item(5, 5));
  c.clear();
  EXPECT_EQ(c.len(), 0u);
  EXPECT_EQ(c.mask(), 0u);
  EXPECT_FALSE(c.contains(HazardKey{1, 2}));
}

// The set holds one version per index, the newest inserted. Ignoring a hazard therefore does not
// extend to an earlier or later one that uses the same index.
TEST(HazardKeySet, VersionsPerIndex) {
  HazardKeySet s;
  s.insert(HazardKey{3, 4});
  EXPECT_TRUE(s.contains(HazardKey{3, 4}));
  EXPECT_FALSE(s.contains(HazardKey{1, 4}));
  EXPECT_FALSE(s.contains(HazardKey{3, 2}));
  s.insert(HazardKey{1, 4});  // older: the newer stays
  EXPECT_TRUE(s.contains(HazardKey{3, 4}));
  s.insert(HazardKey{5, 4});
  EXPECT_TRUE(s.contains(HazardKey{5, 4}));
  EXPECT_FALSE(s.contains(HazardKey{3, 4}));
  EXPECT_EQ(s.len(), 1u);
}

TEST(HazardEntity, FieldByFieldEquality) {
  EXPECT_EQ(item(1, 2), item(1, 2));
  EXPECT_NE(item(1, 2), item(1, 3));
  auto turned = item(1, 2);
  // Even this tiny rotation makes the entities differ, since the fields are compared without a
  // tolerance.
  std::get<HazardEntity::PlacedItem>(turned.value).d_transf.rotation = 1e-7f;
  EXPECT_NE(turned, item(1, 2));
  // Different kinds of entity are unequal even where they carry the same number.
  EXPECT_NE(HazardEntity(HazardEntity::ZeroQualityShape{1}), HazardEntity(HazardEntity::QualityZoneShape{0, 1}));
  EXPECT_EQ(HazardEntity(HazardEntity::QualityZoneShape{2, 1}), HazardEntity(HazardEntity::QualityZoneShape{2, 1}));
}

}  // namespace
}  // namespace torvane::collision
