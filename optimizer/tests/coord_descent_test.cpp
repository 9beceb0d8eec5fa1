/*
 * Pins down how coordinate descent refines one placement: a pass tries two candidates along one
 * axis, then lengthens that axis's step after a success or shortens it after a failure. The tests
 * run it whole, through descend, or pass by pass, through start_descent, descent_step and
 * descent_done, with a scripted evaluator supplying the losses. Position, loss, steps and axis are
 * carried from one pass to the next, and the descent ends once the steps are under their limits.
 */
#include "optimizer/coord_descent.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "optimizer/tests/optimizer_fixtures.hpp"

namespace torvane::optimizer {
namespace {

using collision::DTransformation;
using namespace testing;

// Both initial steps, 0.01, already lie under their limits, 0.1, so the descent is over before its
// first pass. The evaluator offers a clear loss of 0, which would beat the start's collision loss
// of 2; the 2 surviving shows that no candidate was considered, with or without wiggle.
TEST(CoordinateDescent, StartBelowLimitsMakesNoEvaluation) {
  ScriptedEvaluator ev([](const DTransformation&) { return SampleEval::clear(0.0f); });
  base::Xoshiro256pp rng(1);
  const Sample start{at(3, 4, 0.5f), SampleEval::collision(2.0f)};
  for (const bool wiggle : {false, true}) {
    const Sample out = inner::descend(start, ev, DescentSettings{0.01f, 0.1f, 0.01f, 0.1f, wiggle}, rng);
    EXPECT_EQ(out.transf, start.transf);
    EXPECT_EQ(out.eval.loss, 2.0f);
  }
  EXPECT_EQ(ev.evaluation_count(), 0u);
}

// One pass from a state set by hand: the outcome decides the move and the
// step scaling of the axis.
TEST(CoordinateDescent, StepRulesPerAxis) {
  // The current loss is 5. BothBetter scores both candidates 1, a tie that the first one wins;
  // SecondBetter scores 1, then 0.5, so the second is taken. Equal scores 5: the first candidate
  // is still taken, but the pass counts as a failure and the step halves. Worse scores 9 and the
  // position stays.
  enum class Outcome { BothBetter, SecondBetter, Equal, Worse };
  // A diagonal pass scales both translation steps by the square root of the factor, so two of them
  // change a step as much as one straight pass: sqrt(1.1) twice gives 1.1.
  const float up = 1.1f, down = 0.5f;
  struct Case {
    DescentAxis axis;
    Outcome outcome;
    float sx, sy, sr;  // expected steps after the pass, from (1, 2, 0.1)
    DTransformation pos;  // expected position after the pass, from (10, 20, r 1)
  };
  const Case cases[] = {
      {DescentAxis::Horizontal, Outcome::BothBetter, 1 * up, 2, 0.1f, at(11, 20, 1)},
      {DescentAxis::Horizontal, Outcome::Worse, 1 * down, 2, 0.1f, at(10, 20, 1)},
      {DescentAxis::Vertical, Outcome::SecondBetter, 1, 2 * up, 0.1f, at(10, 18, 1)},
      {DescentAxis::Vertical, Outcome::Equal, 1, 2 * down, 0.1f, at(10, 22, 1)},
      {DescentAxis::ForwardDiag, Outcome::BothBetter, std::sqrt(up), 2 * std::sqrt(up), 0.1f, at(11, 22, 1)},
      {DescentAxis::ForwardDiag, Outcome::Worse, std::sqrt(down), 2 * std::sqrt(down), 0.1f, at(10, 20, 1)},
      {DescentAxis::BackwardDiag, Outcome::BothBetter, std::sqrt(up), 2 * std::sqrt(up), 0.1f, at(9, 22, 1)},
      {DescentAxis::BackwardDiag, Outcome::SecondBetter, std::sqrt(up), 2 * std::sqrt(up), 0.1f, at(11, 18, 1)},
      {DescentAxis::Wiggle, Outcome::BothBetter, 1, 2, 0.1f * up, at(10, 20, 1.1f)},
      {DescentAxis::Wiggle, Outcome::Worse, 1, 2, 0.1f * down, at(10, 20, 1)},
  };
  for (const Case& c : cases) {
    // The trace number is ten times the axis plus the outcome, so a Worse case ends in 3.
    SCOPED_TRACE(static_cast<int>(c.axis) * 10 + static_cast<int>(c.outcome));
    int calls = 0;
    ScriptedEvaluator ev([&](const DTransformation&) {
      ++calls;
      switch (c.outcome) {
        case Outcome::BothBetter:
          return SampleEval::clear(1.0f);
        case Outcome::SecondBetter:
          return SampleEval::clear(calls == 1 ? 1.0f : 0.5f);
        case Outcome::Equal:
          return SampleEval::clear(5.0f);
        case Outcome::Worse:
          break;
      }
      return SampleEval::clear(9.0f);
    });
    base::Xoshiro256pp rng(7);
    CoordinateDescent cd = inner::start_descent({at(10, 20, 1), SampleEval::clear(5.0f)},
                                                DescentSettings{1, 0.01f, 0.1f, 0.001f, true}, rng);
    // Overwritten so that each row tests its own axis whatever the start chose. The steps differ,
    // 1 and 2, so that a mix-up of x and y shows.
    cd.axis = c.axis;
    cd.t_steps = {1, 2};
    inner::descent_step(cd, ev, rng);
    EXPECT_EQ(ev.evaluation_count(), 2u);
    EXPECT_FLOAT_EQ(cd.t_steps.first, c.sx);
    EXPECT_FLOAT_EQ(cd.t_steps.second, c.sy);
    EXPECT_FLOAT_EQ(cd.r_step, c.sr);
    EXPECT_FLOAT_EQ(cd.pos.translation.first, c.pos.translation.first);
    EXPECT_FLOAT_EQ(cd.pos.translation.second, c.pos.translation.second);
    EXPECT_FLOAT_EQ(cd.pos.rotation, c.pos.rotation);
    const bool success = c.outcome == Outcome::BothBetter || c.outcome == Outcome::SecondBetter;
    if (success) {  // the axis stays after a success
      EXPECT_EQ(cd.axis, c.axis);
    }
  }
}

// From x = 10 with step 4 the candidates are 14 and 6. Only 14 is admissible, and it beats the
// invalid start. The move counts as a success, so the step grows to 4 x 1.1 = 4.4.
TEST(CoordinateDescent, LeavesAnInvalidStartForTheFirstAdmissibleCandidate) {
  // Only x > 12 is admissible.
  ScriptedEvaluator ev([](const DTransformation& t) {
    return t.translation.first > 12 ? SampleEval::clear(t.translation.first) : SampleEval::invalid();
  });
  base::Xoshiro256pp rng(3);
  CoordinateDescent cd =
      inner::start_descent({at(10, 20), SampleEval::invalid()}, DescentSettings{4, 0.01f, 0, 0, false}, rng);
  cd.axis = DescentAxis::Horizontal;
  inner::descent_step(cd, ev, rng);
  EXPECT_EQ(cd.pos, at(14, 20));
  EXPECT_FLOAT_EQ(cd.t_steps.first, 4.4f);
}

TEST(CoordinateDescent, NeverTakesAWorseCandidateAndKeepsRotationWithoutWiggle) {
  // A bowl around (7, -3) that also rewards turning.
  auto loss = [](const DTransformation& t) {
    const float dx = t.translation.first - 7, dy = t.translation.second + 3;
    return SampleEval::collision(dx * dx + dy * dy + std::abs(t.rotation - 2.0f));
  };
  base::Xoshiro256pp draws(11);
  for (int run = 0; run < 40; ++run) {
    const DTransformation start = at(draws.uniform_f32(-50, 50), draws.uniform_f32(-50, 50), 0.25f);
    ScriptedEvaluator ev(loss);
    base::Xoshiro256pp rng(run);
    CoordinateDescent cd = inner::start_descent({start, loss(start)}, DescentSettings{5, 0.01f, 0.5f, 0.001f, false}, rng);
    while (!inner::descent_done(cd)) {
      const SampleEval before = cd.eval;
      inner::descent_step(cd, ev, rng);
      // Asks whether the old loss beats the new one: an equal loss may be accepted, a worse one
      // may not.
      ASSERT_FALSE(inner::better(before, cd.eval));
      // Turning from 0.25 to 2 would lower the loss by 1.75, so a pass that turned the item with
      // wiggle off would be tempted to keep the turn and fail here.
      ASSERT_EQ(cd.pos.rotation, 0.25f);
      // The stored loss has to belong to the stored position, or later passes would compare
      // candidates with the wrong value.
      ASSERT_EQ(cd.eval.loss, loss(cd.pos).loss);
    }
    EXPECT_NEAR(cd.pos.translation.first, 7, 0.1);
    EXPECT_NEAR(cd.pos.translation.second, -3, 0.1);
  }
}

// The step limit of 0.01 is why a tolerance of 0.02 around the minimum at x = 0 is enough. An odd
// count would mean that a pass ended after one candidate.
TEST(CoordinateDescent, DescendMakesTwoEvaluationsPerPass) {
  ScriptedEvaluator ev([](const DTransformation& t) { return SampleEval::clear(std::abs(t.translation.first)); });
  base::Xoshiro256pp rng(5);
  const Sample out = descend({at(3, 0), SampleEval::clear(3)}, ev, DescentSettings{1, 0.01f, 0, 0, false}, rng).value();
  EXPECT_NEAR(out.transf.translation.first, 0, 0.02);
  EXPECT_EQ(ev.evaluation_count() % 2, 0u);
  EXPECT_GT(ev.evaluation_count(), 0u);
}

}  // namespace
}  // namespace torvane::optimizer
