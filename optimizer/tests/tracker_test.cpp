/*
 * Checks the table of losses and weights kept for each pair of placed items and for each item
 * against the strip's edge. A tracker is created from a layout, its weights are adapted after each
 * round, and it is told by hand when a moved item gets a new key. The tests follow the weights up
 * while a collision lasts and back down to 1 once it is gone.
 */
#include "optimizer/tracker.hpp"

#include <gtest/gtest.h>

#include "optimizer/collision_loss.hpp"
#include "optimizer/tests/optimizer_fixtures.hpp"

namespace torvane::optimizer {
namespace {

using collision::PlacedItemKey;
using namespace testing;

// Returns the keys in the order of the placements. The tests rely on this when they match keys
// with dense indices, taking keys[0] as index 0.
std::vector<PlacedItemKey> place_all(collision::SPProblem& p, std::vector<collision::DTransformation> at) {
  std::vector<PlacedItemKey> keys;
  for (const auto& t : at) keys.push_back(collision::place_item_in_problem(p, {0, t}).value());
  return keys;
}

TEST(CollisionTracker, EmptyAndSingleLayouts) {
  collision::SPProblem p = make_problem({fixed(rectangle_item(1, 3, 10, 10))}, 20, 100);
  auto made = CollisionTracker::create(p.layout);
  ASSERT_TRUE(made) << made.error().message;
  CollisionTracker empty = *made;
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_EQ(empty.loss_sum(), 0.0f);
  EXPECT_EQ(empty.weighted_loss_sum(), 0.0f);
  const CollisionTracker before = empty;
  // With no entries there is no largest loss to scale by, and the update must leave the tracker as
  // it was.
  empty.adapt_weights();
  EXPECT_EQ(empty, before);

  const auto keys = place_all(p, {at(50, 10)});
  CollisionTracker one = CollisionTracker::create(p.layout).value();
  EXPECT_EQ(one.size(), 1u);
  // The entry of an item with itself is a neutral one, with no loss and weight 1.
  EXPECT_EQ(one.pair_entry(0, 0), (TrackerEntry{0.0f, 1.0f}));
  EXPECT_FALSE(one.is_colliding(keys[0]));
}

TEST(CollisionTracker, SeparateItemsKeepWeightOne) {
  collision::SPProblem p = make_problem({fixed(rectangle_item(1, 3, 10, 10))}, 20, 100);
  const auto keys = place_all(p, {at(10, 10), at(30, 10), at(50, 10)});
  CollisionTracker t = CollisionTracker::create(p.layout).value();
  // Weights without a loss decay, but 1 is the floor, so they stay at exactly 1 however often this
  // runs.
  for (int k = 0; k < 3; ++k) t.adapt_weights();
  for (const auto a : keys) {
    EXPECT_EQ(t.exterior_weight(a), 1.0f);
    for (const auto b : keys) EXPECT_EQ(t.pair_weight(a, b), 1.0f);
  }
  EXPECT_EQ(t.loss_sum(), 0.0f);
}

TEST(CollisionTracker, WeightsFollowTheLossesAndDecayOnceResolved) {
  collision::SPProblem p = make_problem({fixed(rectangle_item(1, 3, 10, 10))}, 20, 100);
  // 0 and 1 overlap by half; 1 and 2 just overlap.
  const auto k = place_all(p, {at(10, 10), at(15, 10), at(24.99f, 10)});
  CollisionTracker t = CollisionTracker::create(p.layout).value();
  const float big = t.pair_entry(0, 1).loss, tiny = t.pair_entry(1, 2).loss;
  ASSERT_GT(big, tiny);
  EXPECT_FLOAT_EQ(big, pair_collision_loss(*p.layout.placed_items.get(k[0])->shape, *p.layout.placed_items.get(k[1])->shape).value());
  EXPECT_EQ(t.item_loss(k[1]), big + tiny);
  EXPECT_FLOAT_EQ(t.loss_sum(), big + tiny);

  // A colliding pair is multiplied by 1.2 + 0.8 * loss / largest loss. The worst pair therefore
  // doubles, while a tiny overlap still grows by about 1.2.
  t.adapt_weights();
  EXPECT_FLOAT_EQ(t.pair_weight(k[0], k[1]), 2.0f);
  EXPECT_NEAR(t.pair_weight(k[1], k[2]), 1.2f + 0.8f * tiny / big, 1e-6f);
  EXPECT_EQ(t.pair_weight(k[0], k[2]), 1.0f);
  EXPECT_FLOAT_EQ(t.item_weighted_loss(k[1]), 2.0f * big + t.pair_weight(k[1], k[2]) * tiny);

  // Move item 2 away: it keeps its dense index; item 1 is left with item 0.
  const std::size_t index2 = t.dense_index(k[2]);
  collision::remove_item_from_problem(p, k[2]).value();
  const PlacedItemKey moved = collision::place_item_in_problem(p, {0, at(60, 10)}).value();
  // The new placement has to be in the layout already, because the losses of the moved item are
  // worked out again from it. They change at once, while weights wait for the next update.
  t.rekey_moved_item(k[2], moved, p.layout);
  EXPECT_EQ(t.dense_index(moved), index2);
  EXPECT_FALSE(t.is_colliding(moved));
  EXPECT_EQ(t.item_loss(k[1]), big);

  // The resolved pair decays by 5 % per update down to 1.
  const float w = t.pair_weight(k[1], moved);
  t.adapt_weights();
  EXPECT_FLOAT_EQ(t.pair_weight(k[1], moved), std::max(w * 0.95f, 1.0f));
  // With the update above this makes eleven, and 0.95 to the power of 11 is about 0.57, so a
  // weight of about 1.2 would end below 1 without the floor.
  for (int i = 0; i < 10; ++i) t.adapt_weights();
  EXPECT_EQ(t.pair_weight(k[1], moved), 1.0f);
  EXPECT_EQ(t.pair_weight(moved, moved), 1.0f);
}

TEST(CollisionTracker, ExteriorEntryAndUnknownKeys) {
  collision::SPProblem p = make_problem({fixed(rectangle_item(1, 1, 10, 10))}, 20, 100);
  // Covers x from 93 to 103 in a strip 100 wide. A loss against the edge alone is enough to count
  // as colliding.
  const auto k = place_all(p, {at(98, 10)});
  CollisionTracker t = CollisionTracker::create(p.layout).value();
  EXPECT_GT(t.exterior_entry(0).loss, 0.0f);
  EXPECT_TRUE(t.is_colliding(k[0]));
  // item_loss returns a plain number and has no error result, so the guard is needed to turn the
  // broken invariant into one.
  auto unknown = collision::guard_invariants([&] { return t.item_loss(PlacedItemKey{7, 5}); });
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "invalid SecondaryMap key used");
}

}  // namespace
}  // namespace torvane::optimizer
