/*
 * Checks the placement search from its parts up: the windows a container allows per rotation, the
 * shortlist of best distinct samples, the snap to a permitted rotation, and then the whole search
 * on small rectangles. The sampling tests run a copied or equally seeded generator beside the one
 * under test, so they pin the order of random draws as well as the values. The search tests pass
 * in an evaluator that counts or records its calls and compare it with the outcome.
 */
#include "optimizer/search.hpp"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "optimizer/uniform_sampler.hpp"
#include "optimizer/tests/optimizer_fixtures.hpp"

namespace torvane::optimizer {
namespace {

using collision::DTransformation;
using collision::Rect;
using namespace testing;

constexpr float kDeg = std::numbers::pi_v<float> / 180.0f;

const collision::Item& item0(const collision::SPProblem& p) { return *p.instance.items[0].first; }
const Rect& box(const collision::SPProblem& p) { return p.layout.container.collision_shape->bbox; }

// The item is 10 wide at both angles and the strip 8, so no rotation fits. That is a normal
// result, an empty optional inside a successful one, and the search then ends without evaluating
// any of the 100 samples in its budget.
TEST(WindowSampler, NoWindowWhenTheContainerIsTooNarrow) {
  collision::SPProblem p = make_problem({with_angles(rectangle_item(1, 1, 10, 10), {0, 90})}, 20, 8);
  EXPECT_FALSE(WindowSampler::create(box(p), item0(p), box(p)).value());
  LeftBottomEvaluator ev(p.layout.cde, item0(p));
  base::Xoshiro256pp rng(1);
  const SearchOutcome out = search_placement(p.layout, item0(p), std::nullopt, ev, {100, 0, 3}, rng).value();
  EXPECT_FALSE(out.best);
  EXPECT_EQ(out.evaluations, 0u);
}

TEST(WindowSampler, AnyAngleItemGetsAWindowPerFittingSixteenth) {
  // A 10 x 4 box turned by k pi/8 is 10 |sin| + 4 |cos| high.
  struct Case {
    float height;
    std::size_t windows;
  };
  // At height 8 the turns k = 0, 1, 7, 8, 9 and 15 fit: k = 1 is 3.83 + 3.70 = 7.52 high, while k
  // = 2 already needs 9.90. At height 20 all sixteen fit, the tallest being 10.77.
  for (const Case c : {Case{20, 16}, Case{8, 6}}) {
    SCOPED_TRACE(c.height);
    collision::SPProblem p = make_problem({any_angle(rectangle_item(1, 1, 10, 4))}, c.height, 100);
    const auto s = WindowSampler::create(box(p), item0(p), box(p)).value();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->windows().size(), c.windows);
    for (const RotationWindow& w : s->windows()) {
      const float h = 10 * std::abs(std::sin(w.rotation)) + 4 * std::abs(std::cos(w.rotation));
      EXPECT_LE(h, c.height + 1e-4f);
      // The translation places the centre of the box, so the lowest y that keeps it inside is half
      // its turned height.
      EXPECT_NEAR(w.y_lo, h / 2, 1e-4f);
    }
  }
}

// A box 10 wide in a strip 10 wide leaves a single x, its half width 5.
TEST(WindowSampler, SingleXValueDrawsOnlyY) {
  collision::SPProblem p = make_problem({fixed(rectangle_item(1, 1, 10, 4))}, 20, 10);
  const auto s = WindowSampler::create(box(p), item0(p), box(p)).value();
  ASSERT_TRUE(s);
  ASSERT_EQ(s->windows().size(), 1u);
  const RotationWindow w = s->windows()[0];
  ASSERT_EQ(w.x_lo, w.x_hi);
  EXPECT_NEAR(w.x_lo, 5.0f, 1e-5f);
  base::Xoshiro256pp rng(9), copy(9);
  for (int i = 0; i < 20; ++i) {
    const DTransformation t = s->sample(rng);
    EXPECT_EQ(t.translation.first, w.x_lo);
    // Replays the draws of one sample: first the window, even with just one to pick from, then y.
    // A draw for x would put the two generators out of step.
    copy.choose_index(1);
    EXPECT_EQ(t.translation.second, copy.uniform_f32(w.y_lo, w.y_hi));
  }
  EXPECT_EQ(rng.state(), copy.state());
}

// The list holds two samples and uses 1.0 as the distance below which translations can be alike.
TEST(SampleShortlist, OfferRules) {
  SampleShortlist list(2, 1.0f);
  EXPECT_FALSE(list.offer(at(0, 0), SampleEval::invalid()));
  EXPECT_TRUE(list.offer(at(0, 0), SampleEval::collision(5)));
  // The same transformation again: only when strictly better.
  EXPECT_FALSE(list.offer(at(0, 0), SampleEval::collision(5)));
  EXPECT_TRUE(list.offer(at(0, 0), SampleEval::collision(4)));
  ASSERT_EQ(list.samples().size(), 1u);

  // At 1.5 from the held sample this one is not alike, so both stay.
  EXPECT_TRUE(list.offer(at(1.5f, 0), SampleEval::collision(6)));
  // Alike both held samples and better than both: replaces them.
  EXPECT_TRUE(list.offer(at(0.8f, 0), SampleEval::collision(3)));
  ASSERT_EQ(list.samples().size(), 1u);
  EXPECT_EQ(list.samples()[0].transf, at(0.8f, 0));

  // A rotation beyond a degree is not alike; 2 pi later is.
  EXPECT_TRUE(list.offer(at(0.8f, 0, 1.5f * kDeg), SampleEval::collision(7)));
  EXPECT_FALSE(list.offer(at(10, 0), SampleEval::collision(7)));  // equal to the worst of a full list
  // A loss of 3 would beat the worst held loss of 7, so the refusal comes from the likeness to the
  // sample already held with loss 3, which it fails to improve on.
  EXPECT_FALSE(list.offer(at(0.8f, 0, 6.2831855f), SampleEval::collision(3)));
  // A clear sample beats a colliding one whatever the numbers, and it pushes out the worst of the
  // full list, the one with loss 7.
  EXPECT_TRUE(list.offer(at(10, 0), SampleEval::clear(100)));
  ASSERT_EQ(list.samples().size(), 2u);
  EXPECT_EQ(list.samples()[0].transf, at(10, 0));  // best first
  EXPECT_EQ(list.samples()[1].transf, at(0.8f, 0));
}

// The snap goes down to the nearest listed angle and wraps past zero: 80 among {0, 90} gives 0
// although 90 is closer, and 10 with just {90} gives the 90 of the turn before. A free item keeps
// its angle and a fixed one gets 0.
TEST(SnapRotation, Table) {
  struct Case {
    collision::ItemInput item;
    float degrees, expected;
  };
  const Case cases[] = {
      {with_angles(rectangle_item(1, 1, 4, 2), {0, 90, 180, 270}), 10, 0},
      {with_angles(rectangle_item(1, 1, 4, 2), {0, 90, 180, 270}), 350, 270},
      {with_angles(rectangle_item(1, 1, 4, 2), {0, 90}), 80, 0},
      {with_angles(rectangle_item(1, 1, 4, 2), {0, 90}), 100, 90},
      {with_angles(rectangle_item(1, 1, 4, 2), {0, 90}), 350, 90},
      {with_angles(rectangle_item(1, 1, 4, 2), {90}), 10, 90},
      {any_angle(rectangle_item(1, 1, 4, 2)), 80, 80},
      {fixed(rectangle_item(1, 1, 4, 2)), 80, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.degrees);
    const collision::SPInstance inst = make_instance({c.item}, 10);
    // Starts reflected, to show that the snap clears the flag while the translation passes
    // through.
    const DTransformation t{true, c.degrees * kDeg, {3, 4}};
    const DTransformation s = snap_rotation(t, *inst.items[0].first).value();
    EXPECT_NEAR(s.rotation, c.expected * kDeg, 1e-5f);
    EXPECT_FALSE(s.reflected);
    EXPECT_EQ(s.translation, t.translation);
  }
  // Just below a listed angle snaps a whole step down; one ulp below, the
  // remainder rounds up to a full turn and the second reduction brings the
  // listed angle back.
  const collision::SPInstance inst = make_instance({with_angles(rectangle_item(1, 1, 4, 2), {0, 90})}, 10);
  const collision::Item& item = *inst.items[0].first;
  // Read back from the item, so that the offsets below start from the exact float stored in its
  // list.
  const float ninety = item.orientations.rotations.angles[1];
  EXPECT_EQ(snap_rotation(at(0, 0, ninety), item).value().rotation, ninety);
  EXPECT_EQ(snap_rotation(at(0, 0, ninety - 1e-4f), item).value().rotation, 0.0f);
  EXPECT_EQ(snap_rotation(at(0, 0, std::nextafter(ninety, 0.0f)), item).value().rotation, ninety);
}

// For a 10 x 6 box the corner placement has its centre at (5, 3).
TEST(SearchPlacement, FindsTheLeftBottomCornerOfAnEmptyStrip) {
  collision::SPProblem p = make_problem({fixed(rectangle_item(1, 1, 10, 6))}, 20, 100);
  LeftBottomEvaluator ev(p.layout.cde, item0(p));
  base::Xoshiro256pp rng(42);
  const SearchOutcome out = search_placement(p.layout, item0(p), std::nullopt, ev, lbf_sampling_budget(), rng).value();
  ASSERT_TRUE(out.best);
  EXPECT_TRUE(out.best->eval.is_clear());
  // Within a few of the fine descent's limit (0.001 x 6) of the corner.
  EXPECT_NEAR(out.best->transf.translation.first, 5, 0.02);
  EXPECT_NEAR(out.best->transf.translation.second, 3, 0.02);
  EXPECT_EQ(out.evaluations, ev.evaluation_count());
  EXPECT_GT(out.evaluations, 1000u);
}

TEST(SearchPlacement, PlacedItemStartsFromItsPlaceAndDrawsNoFocusWithoutBudget) {
  collision::SPProblem p = make_problem({fixed(rectangle_item(1, 1, 10, 6))}, 20, 100);
  const auto key = collision::place_item_in_problem(p, {0, at(50, 10)}).value();
  ScriptedEvaluator ev([](const DTransformation& t) { return SampleEval::collision(1 + t.translation.first); });
  base::Xoshiro256pp rng(4);
  // Copied before the search starts, so it can replay the draws. The budget asks for five
  // container samples and none around the current place.
  base::Xoshiro256pp copy = rng;
  search_placement(p.layout, item0(p), key, ev, {5, 0, 3}, rng).value();
  ASSERT_GE(ev.seen.size(), 6u);
  EXPECT_EQ(ev.seen[0], at(50, 10));
  // The next five come from the container sampler straight away.
  const auto whole = WindowSampler::create(box(p), item0(p), box(p)).value();
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(ev.seen[i], whole->sample(copy));
}

// The key was valid until its item was removed. The search hands the failure back as an error
// result that the caller can inspect.
TEST(SearchPlacement, StaleKeyIsAnInvariant) {
  collision::SPProblem p = make_problem({fixed(rectangle_item(1, 1, 10, 6))}, 20, 100);
  const auto key = collision::place_item_in_problem(p, {0, at(50, 10)}).value();
  collision::remove_item_from_problem(p, key).value();
  LeftBottomEvaluator ev(p.layout.cde, item0(p));
  base::Xoshiro256pp rng(1);
  auto r = search_placement(p.layout, item0(p), key, ev, {5, 5, 3}, rng);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (collision::CollisionError{collision::CollisionErrorKind::Invariant,
                                                  "invalid SlotMap key used"}));
}

}  // namespace
}  // namespace torvane::optimizer
