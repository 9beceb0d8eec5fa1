/*
 * Drives a layout through placing, removing, saving, restoring and swapping its container, and
 * checks that the placed items and the collision engine's dynamic hazards stay in step. The
 * helpers build small rectangular containers, quality zones and 10 x 10 squares, with no shape
 * modification, so expected boxes can be worked out by hand. A placement yields a key, which later
 * lookups, removals and hazard comparisons use. Feasibility is asked for separately: placing an
 * item that collides still succeeds.
 */
#include "collision/layout.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "collision/tests/packing_fixtures.hpp"

namespace torvane::collision {
namespace {

using testing::plain_import_config;
using testing::rectangle_item;
using testing::system_cde_config;

// The modification settings are empty, so the Shrink mode has no offset to apply and the outline
// stays as given.
OriginalShape rect_shape(const Rect& r) {
  return OriginalShape{polygon_from_rect(r).value(), DTransformation{}, {}, ModificationMode::Shrink};
}

// The collision shape is derived from the same original shape the zone stores, so the two lists
// match index by index.
QualityZone zone(std::uint64_t quality, const Rect& box) {
  auto o = std::make_shared<const OriginalShape>(rect_shape(box));
  QualityZone z{quality, {o}, {std::make_shared<const SimplePolygon>(modified_collision_shape(*o).value())}};
  return z;
}

// Each call builds a new container. Two of equal size still count as different when a snapshot is
// restored.
Container container(float w, float h, std::vector<QualityZone> zones = {}) {
  return new_container(rect_shape(Rect{0, 0, w, h}), std::move(zones), system_cde_config()).value();
}

// The item is centred on its own origin, so a translation of (20, 20) covers 15 to 25 on both
// axes.
std::shared_ptr<const Item> square(std::optional<std::uint64_t> min_quality = std::nullopt, std::uint64_t index = 0) {
  ItemInput in = rectangle_item(index, 1, 10, 10);
  in.min_quality = min_quality;
  return import_item(plain_import_config(), in, index).value();
}

DTransformation at(float x, float y) { return DTransformation{false, 0.0f, {x, y}}; }

std::vector<HazardEntity> dynamic_entities(const Layout& l) {
  std::vector<HazardEntity> out;
  for (const Hazard& h : dynamic_hazards(l.cde)) out.push_back(h.entity);
  return out;
}

// The key must be live, since the lookup result is dereferenced unchecked. The entity holds item
// id, key and transformation, so comparing it also catches a hazard left at an old position.
HazardEntity placed_entity(const Layout& l, PlacedItemKey k) {
  const PlacedItem& p = *l.placed_items.get(k);
  return HazardEntity{HazardEntity::PlacedItem{p.item->id, k, p.d_transf}};
}

TEST(Layout, PlaceRemovePlaceReusesTheSlotUnderANewVersion) {
  Layout l = new_layout(container(100, 50));
  auto item = square();
  const PlacedItemKey first = place_item(l, item, at(20, 20)).value();
  EXPECT_EQ(l.placed_items.get(first)->shape->bbox, (Rect{15, 15, 25, 25}));
  EXPECT_EQ(dynamic_entities(l), std::vector<HazardEntity>{placed_entity(l, first)});
  PlacedItem removed = remove_item(l, first).value();
  EXPECT_EQ(removed.d_transf, at(20, 20));
  EXPECT_TRUE(dynamic_entities(l).empty());

  const PlacedItemKey second = place_item(l, item, at(30, 30)).value();
  // The freed slot is used again, and only the version tells the two keys apart. That is why the
  // old key must find nothing rather than the new item.
  EXPECT_EQ(second.index, first.index);
  EXPECT_NE(second.version, first.version);
  EXPECT_EQ(l.placed_items.get(first), nullptr);
  auto stale = remove_item(l, first);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error(), (CollisionError{CollisionErrorKind::Invariant, "key is not valid anymore"}));
  EXPECT_EQ(l.placed_items.size(), 1u);
  EXPECT_EQ(dynamic_entities(l), std::vector<HazardEntity>{placed_entity(l, second)});
}

TEST(Layout, RestoreBringsBackTheOldKeysAndFeasibility) {
  Layout l = new_layout(container(100, 50));
  auto item = square();
  const PlacedItemKey a = place_item(l, item, at(20, 20)).value();
  const PlacedItemKey b = place_item(l, item, at(26, 20)).value();  // overlaps a
  ASSERT_FALSE(is_feasible(l).value());
  const LayoutSnapshot snap = save_layout(l);
  const float density = layout_density(l);

  const PlacedItemKey c = place_item(l, item, at(60, 20)).value();
  const PlacedItemKey d = place_item(l, item, at(80, 20)).value();
  // Without a, the squares span 21 to 31, 55 to 65 and 75 to 85 in x, so no two meet and the
  // layout turns feasible before the restore.
  ASSERT_TRUE(remove_item(l, a));
  ASSERT_TRUE(is_feasible(l).value());

  auto outcome = restore_layout(l, snap);
  ASSERT_TRUE(outcome && *outcome);
  EXPECT_EQ(l.placed_items.size(), 2u);
  EXPECT_EQ(l.placed_items.get(a)->d_transf, at(20, 20));
  EXPECT_EQ(l.placed_items.get(b)->d_transf, at(26, 20));
  // The slots of c and d may be empty or reused after the restore, so the keys may find nothing or
  // a restored item, but not the squares placed at 60 and 80.
  for (PlacedItemKey k : {c, d}) {
    const PlacedItem* p = l.placed_items.get(k);
    EXPECT_TRUE(p == nullptr || p->d_transf == at(20, 20) || p->d_transf == at(26, 20));
  }
  EXPECT_FALSE(is_feasible(l).value());
  EXPECT_EQ(layout_density(l), density);
  EXPECT_EQ(snapshot_density(snap), density);
  // Restoring need not register the hazards in their earlier order, so they are compared as a
  // permutation.
  std::vector<HazardEntity> want{placed_entity(l, a), placed_entity(l, b)};
  std::vector<HazardEntity> got = dynamic_entities(l);
  EXPECT_TRUE(std::is_permutation(got.begin(), got.end(), want.begin(), want.end()));
}

TEST(Layout, SnapshotOfAnotherContainerMismatches) {
  Layout l = new_layout(container(100, 50));
  const PlacedItemKey a = place_item(l, square(), at(20, 20)).value();
  const LayoutSnapshot before = save_layout(l);
  ASSERT_TRUE(change_container(l, container(100, 50)));
  const PlacedItemKey b = place_item(l, square(), at(40, 20)).value();
  const auto base = l.container.base_cde;

  auto outcome = restore_layout(l, before);
  // Two layers of result: the outer one reports that the call itself worked, the inner one carries
  // the mismatch. The checks below show that a refused restore leaves container, items and hazards
  // alone.
  ASSERT_TRUE(outcome);
  ASSERT_FALSE(*outcome);
  EXPECT_EQ(container_mismatch_debug(outcome->error()), "ContainerMismatch");
  EXPECT_EQ(l.container.base_cde, base);
  EXPECT_EQ(l.placed_items.size(), 2u);
  EXPECT_TRUE(l.placed_items.contains(a) && l.placed_items.contains(b));
  EXPECT_EQ(dynamic_entities(l).size(), 2u);
}

TEST(Layout, ShrinkingTheContainerKeepsItemsThatNowCollide) {
  Layout l = new_layout(container(100, 50));
  const PlacedItemKey a = place_item(l, square(), at(20, 20)).value();
  const PlacedItemKey b = place_item(l, square(), at(80, 20)).value();
  ASSERT_TRUE(is_feasible(l).value());
  // The square b spans 75 to 85 in x, wholly outside the new width of 50, yet it keeps its key,
  // position and hazard until it is removed.
  ASSERT_TRUE(change_container(l, container(50, 50)));
  EXPECT_EQ(l.placed_items.get(b)->d_transf, at(80, 20));
  EXPECT_EQ(dynamic_entities(l).size(), 2u);
  EXPECT_FALSE(is_feasible(l).value());
  ASSERT_TRUE(remove_item(l, b));
  EXPECT_TRUE(is_feasible(l).value());
  EXPECT_TRUE(l.placed_items.contains(a));
}

TEST(Layout, QualityZones) {
  // Zones of quality 5, 2 and 0 side by side; each square overlaps one.
  std::vector<QualityZone> zones;
  zones.push_back(zone(5, Rect{10, 10, 30, 40}));
  zones.push_back(zone(2, Rect{45, 10, 60, 40}));
  zones.push_back(zone(0, Rect{75, 10, 90, 40}));
  const Container c = container(100, 50, std::move(zones));
  struct Case {
    std::optional<std::uint64_t> min_quality;
    float x;
    bool feasible;
  } cases[] = {
      {3, 10, true},               // over quality 5
      {3, 20, true},               // inside quality 5
      {5, 10, true},               // the zone's own quality
      {6, 10, false},              // above the zone's quality
      {3, 45, false},              // over quality 2
      {0, 75, false},              // a zero-quality zone stays an obstacle
      {0, 45, true},               // quality 2 accepts a minimum of 0
      {std::nullopt, 10, false},   // without a minimum every zone is an obstacle
      {std::nullopt, 95, false},   // beyond the container's edge
      {std::nullopt, 37.5f, true},    // between the zones
  };
  // A fresh layout per case keeps earlier squares out of the answer. The square reaches 5 either
  // side of x: at 37.5 it spans 32.5 to 42.5, inside the gap from 30 to 45, while at 95 it ends
  // exactly on the edge at 100, and contact already counts as a collision.
  for (const Case& k : cases) {
    Layout l = new_layout(c);
    ASSERT_TRUE(place_item(l, square(k.min_quality), at(k.x, 25)));
    // A printed quality of 99 stands for a case without a minimum.
    EXPECT_EQ(is_feasible(l).value(), k.feasible) << "x " << k.x << " quality " << k.min_quality.value_or(99);
  }
}

TEST(Layout, Density) {
  Layout l = new_layout(container(100, 50));
  const float empty = layout_density(l);
  EXPECT_EQ(empty, 0.0f);
  // An empty layout gives negative zero, which compares equal to 0, so only the sign bit can pin
  // it down.
  EXPECT_TRUE(std::signbit(empty));
  EXPECT_TRUE(std::signbit(snapshot_density(save_layout(l))));
  ASSERT_TRUE(place_item(l, square(), at(20, 20)));
  ASSERT_TRUE(place_item(l, square(), at(40, 20)));
  // Two squares of area 100 in a container of 100 x 50 give 0.04.
  EXPECT_FLOAT_EQ(layout_density(l), 200.0f / 5000.0f);
  EXPECT_EQ(snapshot_density(save_layout(l)), layout_density(l));
}

}  // namespace
}  // namespace torvane::collision
