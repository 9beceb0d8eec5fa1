/*
 * Tests how candidate placements are ranked and how the left-bottom evaluator scores them. An
 * evaluation is clear, collision or invalid; the kind is compared first, the loss only within a
 * kind, and the lower result is the better one. The fixture sends real geometry through
 * evaluate_sample, and the last test covers the orders in which items are taken.
 */
#include "optimizer/sample_eval.hpp"

#include <bit>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "optimizer/tests/optimizer_fixtures.hpp"

namespace torvane::optimizer {
namespace {

using namespace testing;

TEST(SampleEval, OrderTable) {
  // The next float above 1. Losses this close count as equal, so rounding noise does not decide a
  // comparison, while 1 and 1.01 are still ordered.
  const float above_one = std::bit_cast<float>(std::bit_cast<std::uint32_t>(1.0f) + 1);  // 1 + 2^-23
  struct Case {
    SampleEval a, b;
    std::weak_ordering expected;
  };
  const Case cases[] = {
      {SampleEval::clear(1000.0f), SampleEval::collision(0.001f), std::weak_ordering::less},
      {SampleEval::collision(1.0f), SampleEval::collision(above_one), std::weak_ordering::equivalent},
      {SampleEval::collision(1.0f), SampleEval::collision(1.01f), std::weak_ordering::less},
      {SampleEval::clear(2.0f), SampleEval::clear(1.0f), std::weak_ordering::greater},
      {SampleEval::invalid(), SampleEval::invalid(), std::weak_ordering::equivalent},
      {SampleEval::collision(1e30f), SampleEval::invalid(), std::weak_ordering::less},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(sample_eval_debug(c.a) + " vs " + sample_eval_debug(c.b));
    EXPECT_EQ(compare_sample_evals(c.a, c.b).value(), c.expected);
  }
}

TEST(SampleEval, NanLossIsAnInvariant) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto r = compare_sample_evals(SampleEval::collision(nan), SampleEval::collision(1.0f));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, collision::CollisionErrorKind::Invariant);
  // Kinds decide before losses are read.
  EXPECT_EQ(compare_sample_evals(SampleEval::clear(nan), SampleEval::invalid()).value(), std::weak_ordering::less);
}

TEST(SampleEval, DebugForms) {
  EXPECT_EQ(sample_eval_debug(SampleEval::clear(1.0f)), "Clear { loss: 1.0 }");
  EXPECT_EQ(sample_eval_debug(SampleEval::collision(0.5f)), "Collision { loss: 0.5 }");
  EXPECT_EQ(sample_eval_debug(SampleEval::invalid()), "Invalid");
}

class LeftBottom : public ::testing::Test {
 protected:
  // A 4 x 4 square to place (item 1) beside a 10 x 10 one placed at (50, 10).
  collision::SPProblem p = make_problem({fixed(rectangle_item(1, 1, 10, 10)), fixed(rectangle_item(2, 1, 4, 4))}, 20, 100);
  void SetUp() override { collision::place_item_in_problem(p, {0, at(50, 10)}).value(); }
  // Declared after p because it is built from p's members. It exists before SetUp places the big
  // square, yet the tests expect it to see that square, so it has to work on the layout's live
  // engine.
  LeftBottomEvaluator evaluator{p.layout.cde, *p.instance.items[1].first};
  float score(float x, float y) {
    const SampleEval e = evaluate_sample(evaluator, at(x, y)).value();
    EXPECT_TRUE(e.is_clear());
    return e.loss;
  }
};

TEST_F(LeftBottom, ScoresLeftTenTimesAboveBottom) {
  EXPECT_TRUE(inner::better(SampleEval::clear(score(5, 5)), SampleEval::clear(score(5, 8))));
  EXPECT_FLOAT_EQ(score(6, 5) - score(5, 5), 20.0f);
  EXPECT_FLOAT_EQ(score(5, 15) - score(5, 5), 20.0f);
  // For a 4 x 4 square at 5, the far edge is 7 and the centre 5, giving 10 x 12 + 12 = 132. A move
  // by 1 shifts both, hence 20 per unit in x and 2 per unit in y.
  EXPECT_FLOAT_EQ(score(5, 5), 10.0f * (7 + 5) + (7 + 5));
}

TEST_F(LeftBottom, CollidingCandidatesAreInvalidAndEveryCallCounts) {
  // In turn: on the placed square, across its left edge at 45, out at the left, over the top at
  // 21, and touching the strip's end at 100, which is rejected too.
  const collision::DTransformation candidates[] = {at(50, 10), at(46, 10), at(-5, 5), at(5, 19), at(98, 5)};
  for (const auto& t : candidates) {
    SCOPED_TRACE(collision::d_transformation_debug(t));
    EXPECT_TRUE(evaluate_sample(evaluator, t, SampleEval::collision(1e9f)).value().is_invalid());
  }
  // A clear candidate counts as well: 5 + 1 = 6.
  score(20, 10);
  EXPECT_EQ(evaluator.evaluation_count(), 6u);
}

TEST(ItemOrders, ConstructiveAndLargeItemOrders) {
  // Keys hull x diameter: 0 and 2 -> 16 x 5.66, 1 -> 100 x 14.14, 3 -> 40 x 40.01.
  const collision::SPInstance inst =
      make_instance({rectangle_item(1, 1, 4, 4), rectangle_item(2, 1, 10, 10), rectangle_item(3, 2, 4, 4),
                     rectangle_item(4, 1, 40, 1)},
                    30);
  EXPECT_EQ(constructive_item_order(inst), (std::vector<std::size_t>{3, 1, 0, 2}));
  // By hull area alone 100 beats 40, so the square overtakes the long bar; 0 and 2 tie and keep
  // index order. A demand of 2 does not repeat an index here.
  EXPECT_EQ(large_item_order(inst), (std::vector<std::size_t>{1, 3, 0, 2}));
}

}  // namespace
}  // namespace torvane::optimizer
