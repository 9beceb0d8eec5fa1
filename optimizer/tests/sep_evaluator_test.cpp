/*
 * Checks how a candidate placement of one item is scored against the rest of the layout and the
 * strip's edge. The evaluator combines the geometric losses with the tracker's weights and gives
 * up once a sample cannot beat the bound it was given. Expected values come from calling the loss
 * functions directly on the transformed shape, so the tests cover the combining and not the loss
 * formulas. The collector is also driven by hand to show its stopping rule.
 */
#include "optimizer/sep_evaluator.hpp"

#include <limits>

#include <gtest/gtest.h>

#include "optimizer/collision_loss.hpp"
#include "optimizer/tests/optimizer_fixtures.hpp"

namespace torvane::optimizer {
namespace {

using collision::PlacedItemKey;
using namespace testing;

// Two squares of side 10 stand 20 apart, so the start layout has no collisions. The tracker is
// built after both are placed because its entries belong to the keys in the layout.
class Overlap : public ::testing::Test {
 protected:
  collision::SPProblem p = make_problem({fixed(rectangle_item(1, 2, 10, 10))}, 20, 100);
  PlacedItemKey moved, other;
  CollisionTracker tracker;
  void SetUp() override {
    moved = collision::place_item_in_problem(p, {0, at(20, 10)}).value();
    other = collision::place_item_in_problem(p, {0, at(50, 10)}).value();
    tracker = CollisionTracker::create(p.layout).value();
  }
  const collision::Item& item() const { return *p.instance.items[0].first; }
  // Gives the item's shape at a candidate placement without changing the layout.
  collision::SimplePolygon shape_at(const collision::DTransformation& t) const {
    return collision::transform_polygon_clone(*item().collision_shape,
                                              collision::compose_d_transformation(t).value())
        .value();
  }
};

// At x = 22 the square overlaps its own old place by 8 and nothing else, and still counts as
// clear. It stays clear under a bound of clear(0) too.
TEST_F(Overlap, OwnPlacementNeverCounts) {
  OverlapEvaluator ev = OverlapEvaluator::create(p.layout, item(), moved, tracker).value();
  const SampleEval e = evaluate_sample(ev, at(20, 10)).value();
  EXPECT_TRUE(e.is_clear());
  EXPECT_EQ(e.loss, 0.0f);
  EXPECT_TRUE(evaluate_sample(ev, at(22, 10), SampleEval::clear(0)).value().is_clear());
}

// At x = 45 the square covers 40 to 50 and meets the other one, 45 to 55, over half its area. The
// weights are still 1, so the full loss is the bare pair loss.
TEST_F(Overlap, BoundsDecideBetweenCollisionAndInvalid) {
  OverlapEvaluator ev(p.layout, item(), moved, tracker);
  const collision::DTransformation onto = at(45, 10);
  const float full = pair_collision_loss(shape_at(onto), *p.layout.placed_items.get(other)->shape).value();
  struct Case {
    std::optional<SampleEval> bound;
    SampleEval expected;
  };
  // No bound and an invalid bound both let the loss through. Half the loss cuts the sample off,
  // and so does a clear bound, since no collision beats a clear sample.
  const Case cases[] = {
      {std::nullopt, SampleEval::collision(full)},
      {SampleEval::invalid(), SampleEval::collision(full)},
      {SampleEval::collision(full * 2), SampleEval::collision(full)},
      {SampleEval::collision(full / 2), SampleEval::invalid()},
      {SampleEval::clear(5), SampleEval::invalid()},
  };
  for (const Case& c : cases) {
    const SampleEval e = evaluate_sample(ev, onto, c.bound).value();
    EXPECT_EQ(e.kind, c.expected.kind);
    if (e.kind == SampleEval::Kind::Collision) {
      EXPECT_FLOAT_EQ(e.loss, c.expected.loss);
    }
  }
  // Samples cut off by the bound are counted as well.
  EXPECT_EQ(ev.evaluation_count(), std::size(cases));
}

TEST_F(Overlap, OutsideTheStripUsesTheExteriorWeight) {
  // Make the moved item's exterior weight 2 by letting it stick out once.
  collision::remove_item_from_problem(p, moved).value();
  // The square now covers x from 93 to 103, so the exterior is its one collision. The new
  // placement has a new key, hence the new tracker, and the largest loss doubles its weight in one
  // update.
  moved = collision::place_item_in_problem(p, {0, at(98, 10)}).value();
  tracker = CollisionTracker::create(p.layout).value();
  tracker.adapt_weights();
  ASSERT_FLOAT_EQ(tracker.exterior_weight(moved), 2.0f);
  OverlapEvaluator ev(p.layout, item(), moved, tracker);
  // The weight goes with the item and not the place: it was earned at the right edge and applies
  // at the left one, where the square reaches x = -2.
  const collision::DTransformation out = at(3, 10);
  const float ext = exterior_collision_loss(shape_at(out), p.layout.container.collision_shape->bbox).value();
  const SampleEval e = evaluate_sample(ev, out).value();
  EXPECT_EQ(e.kind, SampleEval::Kind::Collision);
  EXPECT_FLOAT_EQ(e.loss, 2.0f * ext);
}

TEST_F(Overlap, CollectorStopsWithoutCountingAnOversizedLoss) {
  LossCollector c;
  c.layout = &p.layout;
  c.tracker = &tracker;
  c.item_key = moved;
  const collision::SimplePolygon onto = shape_at(at(45, 10));
  const collision::PlacedItem& o = *p.layout.placed_items.get(other);
  const collision::HazardEntity entity{collision::HazardEntity::PlacedItem{0, other, o.d_transf}};
  const float loss = pair_collision_loss(onto, *o.shape).value();

  c.running_loss = 1.0f;
  c.bound = loss / 2;
  // True tells the caller to stop. The loss that broke the bound is left out of the running sum.
  EXPECT_TRUE(c.add(entity, onto));
  EXPECT_EQ(c.running_loss, 1.0f);

  c.bound = std::numeric_limits<float>::infinity();
  EXPECT_FALSE(c.add(entity, onto));
  EXPECT_FALSE(c.add(collision::HazardEntity{collision::HazardEntity::Exterior{}}, onto));
  EXPECT_FLOAT_EQ(c.running_loss, 1.0f + loss + exterior_collision_loss(onto, p.layout.container.collision_shape->bbox).value());
}

// The key was never handed out by this layout, so creation fails with a message and no evaluator
// is returned.
TEST_F(Overlap, ItemWithoutHazardIsAnInvariant) {
  auto r = OverlapEvaluator::create(p.layout, item(), PlacedItemKey{9, 3}, tracker);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "placed item should be registered in the CDE");
}

}  // namespace
}  // namespace torvane::optimizer
