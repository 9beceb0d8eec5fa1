/*
 * Tests the strip packing problem: placing and removing items, changing and fitting the strip
 * width, and saving and restoring solutions. A problem holds the remaining demand of each item,
 * the strip and a layout of placed items, and these must stay in step: a placement takes one from
 * the demand, a removal gives it back, and the operations refused here leave the state they check
 * as it was. Placed items are reached through keys that go stale on removal. Tests compare the
 * container's base_cde before and after a call to see whether the container was replaced or kept.
 */
#include "collision/problem.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "collision/tests/packing_fixtures.hpp"

namespace torvane::collision {
namespace {

using testing::plain_import_config;
using testing::rectangle_item;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Items: 0 a 10 x 10 square wanted twice, 1 a 4 x 4 square wanted once; strip height 20.
SPInstance instance(float separation = 0.0f) {
  // Placements name an item by its position in this list, 0 or 1, and not by the 7 and 8 passed
  // here.
  return build_sp_instance(plain_import_config(),
                           SPInstanceInput{"torvane", {rectangle_item(7, 2, 10, 10), rectangle_item(8, 1, 4, 4)},
                                           separation, 20})
      .value();
}

// The point is where the item's centre goes: at(95, 10) puts the right edge of the 10 x 10 square
// at 100.
DTransformation at(float x, float y) { return DTransformation{false, 0.0f, {x, y}}; }

// Equality includes the key, so two layouts match only if their items also sit under the same
// keys.
struct Placed {
  PlacedItemKey key;
  std::uint64_t item;
  DTransformation d_transf;
  friend bool operator==(const Placed&, const Placed&) = default;
};

// Keeps the iteration order of placed_items, so comparing two results also compares that order.
std::vector<Placed> placements(const SPProblem& p) {
  std::vector<Placed> out;
  for (auto [key, placed] : p.layout.placed_items) out.push_back({key, placed.item->id, placed.d_transf});
  return out;
}

TEST(SPProblem, NewProblemStartsEmptyAtTheInitialWidth) {
  const SPInstance inst = instance();
  SPProblem p = new_sp_problem(inst).value();
  EXPECT_EQ(p.remaining_demand, (std::vector<std::uint64_t>{2, 1}));
  EXPECT_EQ(p.strip.width, inst.strip.width);
  // The initial width is the total demanded area over the height: 2 * 100 + 16 = 216, and 216 / 20
  // = 10.8.
  EXPECT_FLOAT_EQ(p.strip.width, 216.0f / 20.0f);
  EXPECT_TRUE(p.layout.placed_items.empty());
  EXPECT_EQ(p.layout.container.collision_shape->bbox, (Rect{0, 0, p.strip.width, 20}));
  EXPECT_EQ(p.instance.items[0].first, inst.items[0].first);  // shared, not copied
}

TEST(SPProblem, DemandBookkeeping) {
  SPProblem p = new_sp_problem(instance()).value();
  const PlacedItemKey small = place_item_in_problem(p, SPPlacement{1, at(5, 5)}).value();
  EXPECT_EQ(p.remaining_demand, (std::vector<std::uint64_t>{2, 0}));

  // The one copy of item 1 is already placed. The demand must be tested before anything is
  // changed, since neither the count nor the layout may move.
  auto beyond = place_item_in_problem(p, SPPlacement{1, at(8, 5)});
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error(), (CollisionError{CollisionErrorKind::Invariant, "item demand exhausted"}));
  EXPECT_EQ(p.remaining_demand, (std::vector<std::uint64_t>{2, 0}));
  EXPECT_EQ(p.layout.placed_items.size(), 1u);

  // Removal returns the placement in the form that placing accepts, so it can be passed straight
  // back below.
  const SPPlacement removed = remove_item_from_problem(p, small).value();
  EXPECT_EQ(removed, (SPPlacement{1, at(5, 5)}));
  EXPECT_EQ(p.remaining_demand, (std::vector<std::uint64_t>{2, 1}));
  const PlacedItemKey again = place_item_in_problem(p, removed).value();
  // The same item at the same place still gets a new key; otherwise the old key would reach the
  // new placement.
  EXPECT_NE(again, small);
  EXPECT_EQ(p.layout.placed_items.get(again)->d_transf, at(5, 5));
  EXPECT_EQ(p.remaining_demand, (std::vector<std::uint64_t>{2, 0}));

  // A stale key must fail before the demand is raised, or one removal could be counted twice.
  auto stale = remove_item_from_problem(p, small);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error(), (CollisionError{CollisionErrorKind::Invariant, "key is not valid anymore"}));
  EXPECT_EQ(p.remaining_demand, (std::vector<std::uint64_t>{2, 0}));
}

TEST(SPProblem, ChangeStripWidth) {
  SPProblem p = new_sp_problem(instance()).value();
  // Centred at 6, the square spans 1 to 11 and passes the initial right edge at 10.8. Placing does
  // not refuse this, and the wider strip below makes the layout feasible.
  const PlacedItemKey k = place_item_in_problem(p, SPPlacement{0, at(6, 6)}).value();
  const auto base = p.layout.container.base_cde;
  const float width = p.strip.width;
  // NaN fails every ordered comparison, so a check written as w <= 0 would let it through; -0
  // counts as zero.
  for (float w : {0.0f, -1.0f, kNaN, -0.0f}) {
    auto r = change_strip_width(p, w);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), (CollisionError{CollisionErrorKind::Input, "strip width must be positive"}));
    EXPECT_EQ(p.strip.width, width);
    EXPECT_EQ(p.layout.container.base_cde, base);
  }
  ASSERT_TRUE(change_strip_width(p, 50));
  EXPECT_EQ(p.strip.width, 50.0f);
  EXPECT_EQ(p.layout.container.collision_shape->bbox, (Rect{0, 0, 50, 20}));
  // A new width gives a new container, while the placed item keeps its key and position.
  EXPECT_NE(p.layout.container.base_cde, base);
  EXPECT_EQ(p.layout.placed_items.get(k)->d_transf, at(6, 6));
  EXPECT_TRUE(is_feasible(p.layout).value());
}

TEST(SPProblem, FitStrip) {
  SPProblem p = new_sp_problem(instance()).value();
  auto empty = fit_strip(p);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), (CollisionError{CollisionErrorKind::Input, "cannot fit an empty strip"}));

  ASSERT_TRUE(change_strip_width(p, 200));
  ASSERT_TRUE(place_item_in_problem(p, SPPlacement{0, at(95, 10)}));  // right edge at 100
  // This item ends at x = 42, so the fit must use the rightmost edge of all items and not that of
  // the last one placed.
  ASSERT_TRUE(place_item_in_problem(p, SPPlacement{1, at(40, 5)}));
  ASSERT_TRUE(fit_strip(p));
  // The factor is 1.00001 rounded to float. The strip becomes about 100.001 wide, which leaves a
  // small gap between the square's edge at 100 and the border.
  EXPECT_EQ(p.strip.width, 100.0f * 1.0000100135803223f);
  EXPECT_EQ(p.layout.container.collision_shape->bbox.x_max, p.strip.width);
  EXPECT_TRUE(is_feasible(p.layout).value());

  // With a separation, the strip's offset is added back.
  SPProblem q = new_sp_problem(instance(2.0f)).value();
  ASSERT_TRUE(change_strip_width(q, 200));
  ASSERT_TRUE(place_item_in_problem(q, SPPlacement{1, at(50, 10)}));
  // The right edge is read back from the placed shape, so the expected width does not assume how a
  // separation affects that shape. The 1 added below is half the separation of 2.
  const float x_max = q.layout.placed_items.begin().operator*().value.shape->bbox.x_max;
  ASSERT_TRUE(fit_strip(q));
  EXPECT_EQ(q.strip.width, x_max * 1.00001f + 1.0f);
}

TEST(SPProblem, SaveChangeRestore) {
  SPProblem p = new_sp_problem(instance()).value();
  ASSERT_TRUE(change_strip_width(p, 40));
  ASSERT_TRUE(place_item_in_problem(p, SPPlacement{0, at(5, 5)}));
  ASSERT_TRUE(place_item_in_problem(p, SPPlacement{1, at(15, 5)}));
  // The saved solution must not follow later changes to p, since it is restored twice below.
  const auto saved = save_problem_solution(p);
  const std::vector<Placed> before = placements(p);
  const float density = problem_density(p);
  EXPECT_EQ(solution_density(*saved), density);
  // Density is item area over strip area: 100 + 16 = 116 over 40 * 20 = 800.
  EXPECT_FLOAT_EQ(density, 116.0f / 800.0f);

  // Both the width and the placements now differ from the saved state, so the restore has to bring
  // back the container as well as the items and the demand.
  ASSERT_TRUE(change_strip_width(p, 30));
  ASSERT_TRUE(place_item_in_problem(p, SPPlacement{0, at(20, 15)}));
  ASSERT_TRUE(restore_problem_solution(p, *saved));
  EXPECT_EQ(p.strip.width, 40.0f);
  EXPECT_EQ(placements(p), before);
  EXPECT_EQ(p.remaining_demand, (std::vector<std::uint64_t>{1, 0}));
  EXPECT_EQ(p.layout.container.base_cde, saved->layout_snapshot.container.base_cde);
  // One hazard for each restored item: the collision engine must lose the third item too, not just
  // the item list.
  EXPECT_EQ(dynamic_hazards(p.layout.cde).size(), 2u);
  EXPECT_EQ(problem_density(p), density);

  // Into the same container: rewritten in place.
  const PlacedItemKey extra = place_item_in_problem(p, SPPlacement{0, at(30, 15)}).value();
  const auto base = p.layout.container.base_cde;
  ASSERT_TRUE(restore_problem_solution(p, *saved));
  EXPECT_EQ(p.layout.container.base_cde, base);
  // The key handed out after the save must not resolve once its item is gone.
  EXPECT_FALSE(p.layout.placed_items.contains(extra));
  EXPECT_EQ(placements(p), before);
  EXPECT_EQ(p.remaining_demand, (std::vector<std::uint64_t>{1, 0}));
}

TEST(SPProblem, SolutionRestoredIntoAnotherProblem) {
  const SPInstance inst = instance();
  SPProblem p = new_sp_problem(inst).value();
  ASSERT_TRUE(place_item_in_problem(p, SPPlacement{0, at(5, 5)}));
  // Placed between two others and then removed, this item leaves a free slot in the middle of the
  // key storage, which the saved solution has to carry along.
  const PlacedItemKey gone = place_item_in_problem(p, SPPlacement{1, at(7, 15)}).value();
  ASSERT_TRUE(place_item_in_problem(p, SPPlacement{0, at(5, 15)}));
  ASSERT_TRUE(remove_item_from_problem(p, gone));
  const auto saved = save_problem_solution(p);

  SPProblem q = new_sp_problem(inst).value();
  // q starts with an item of its own, which the restore must clear instead of merging.
  ASSERT_TRUE(place_item_in_problem(q, SPPlacement{1, at(3, 3)}));
  ASSERT_TRUE(restore_problem_solution(q, *saved));
  EXPECT_EQ(placements(q), placements(p));
  EXPECT_EQ(q.remaining_demand, p.remaining_demand);
  EXPECT_EQ(q.strip.width, p.strip.width);
  // The squares at (5, 5) and (5, 15) touch each other at y = 10 and the strip at x = 0, so the
  // test asks only that both layouts give the same answer.
  EXPECT_EQ(is_feasible(q.layout).value(), is_feasible(p.layout).value());
  // The slot freed before the save is reused first in both.
  const PlacedItemKey next_p = place_item_in_problem(p, SPPlacement{1, at(7, 15)}).value();
  const PlacedItemKey next_q = place_item_in_problem(q, SPPlacement{1, at(7, 15)}).value();
  EXPECT_EQ(next_p, next_q);
}

}  // namespace
}  // namespace torvane::collision
