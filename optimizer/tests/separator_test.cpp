/*
 * Checks the loop that removes overlaps by running several workers per step, keeping the best
 * result and counting strikes without progress. Small pieces such as the strike book and the
 * choice of worker are tested alone, then whole runs on squares placed by hand. Further tests
 * cover the limits that end a run, resizing, restoring a saved state and errors raised inside a
 * worker. Fixed seeds make the runs repeatable, and a fake clock replaces real time where
 * deadlines matter.
 */
#include "optimizer/separator.hpp"

#include <bit>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "collision/tests/shape_log_capture.hpp"
#include "optimizer/search.hpp"
#include "optimizer/tests/optimizer_fixtures.hpp"

namespace torvane::optimizer {
namespace {

using collision::testing::ScopedShapeLog;
using collision::testing::ShapeLogCapture;
using namespace testing;
using namespace std::chrono_literals;

struct NoProgress : ProgressHook {
  int calls = 0;
  void progress() override { ++calls; }
};

// Squares of side 10 at the given centres in a strip 50 high.
collision::SPProblem squares(std::vector<collision::DTransformation> at, float width) {
  // The demand equals the number of centres, so all of them can be placed. Placing does not refuse
  // overlaps, which gives the separator something to resolve.
  collision::SPProblem p = make_problem({fixed(rectangle_item(1, at.size(), 10, 10))}, 50, width);
  for (const auto& t : at) collision::place_item_in_problem(p, {0, t}).value();
  return p;
}

// Follows the snapshot's iteration order. Tests compare the whole vectors, so two layouts match
// only if they also agree in that order.
std::vector<collision::DTransformation> placements(const collision::SPSolution& s) {
  std::vector<collision::DTransformation> out;
  for (auto [key, placed] : s.layout_snapshot.placed_items) out.push_back(placed.d_transf);
  return out;
}

// Runs one separation from start to end. A width of 0 leaves the separator's thread width as it
// is. The stop flag is never set and there is no deadline, so the run ends by solving the layout
// or by the limits in the settings. Feasibility is asked of the separator's own layout after the
// run, not of the returned solution.
SeparationOutcome separate(collision::SPProblem p, std::uint64_t seed, SeparationSettings config,
                           std::size_t width = 0, bool* feasible = nullptr) {
  Separator s = Separator::create(std::move(p), base::Xoshiro256pp(seed), config).value();
  if (width) s.set_thread_width(width);
  std::atomic<bool> stop{false};
  NoProgress hook;
  ProgressTicker ticker(hook, base::steady_now());
  SeparationOutcome out = s.run_separation(RunLimit(stop), ticker).value();
  if (feasible) *feasible = collision::is_feasible(s.problem().layout).value();
  return out;
}

// Two thresholds are at work: any lower loss becomes the new best, but only a gain of at least
// about 2 % clears the stale count or the strikes. From 100, a loss of 99 is a new best, a second
// 99 is stale, and 98.5 is again a best that leaves the stale count at 1.
TEST(StrikeBook, TwoPercentRules) {
  inner::StrikeBook b;
  b.min_l = 100;
  b.begin_strike(100);
  EXPECT_EQ(b.record(99), inner::StrikeBook::Step::Improved);  // a small gain: best, but stale count kept
  EXPECT_EQ(b.record(99), inner::StrikeBook::Step::Stale);
  EXPECT_EQ(b.record(98.5f), inner::StrikeBook::Step::Improved);
  EXPECT_EQ(b.no_imprv, 1u);
  EXPECT_EQ(b.min_l, 98.5f);
  b.end_strike();  // 100 -> 98.5 is less than 2 %
  EXPECT_EQ(b.strikes, 1u);

  b.min_l = 100;
  b.begin_strike(100);
  // 97 is below 98, so this gain is large enough: the stale count is 0 and ending the strike
  // clears the one counted above.
  EXPECT_EQ(b.record(97), inner::StrikeBook::Step::Improved);
  EXPECT_EQ(b.no_imprv, 0u);
  b.end_strike();
  EXPECT_EQ(b.strikes, 0u);
  EXPECT_EQ(b.record(0), inner::StrikeBook::Step::Solved);
}

// Ties go to the lowest index, which keeps the choice independent of which worker finishes first.
// A NaN in front must not block later totals, as in {nan, 3, 3}, and with nothing but NaN the
// answer falls back to index 0.
TEST(Separator, BestWorkerIsTheFirstSmallestAndNanNeverWins) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::vector<float> totals;
    std::size_t best;
  };
  const Case cases[] = {{{5, 5, 5}, 0}, {{6, 5, 5}, 1}, {{nan, 3, 3}, 1}, {{4, nan, 2}, 2}, {{nan, nan}, 0}};
  for (const Case& c : cases) EXPECT_EQ(inner::choose_best_worker(c.totals), c.best);
}

TEST(Separator, LayoutWithoutCollisionsRunsOneStep) {
  ShapeLogCapture log(kSeparatorLogTarget);
  SeparationOutcome out;
  {
    // The capture is limited to this block, so logging is back to normal before the lines are
    // read.
    ScopedShapeLog scope(log, collision::LogLevel::Info);
    out = separate(squares({at(10, 10), at(30, 10)}, 100), 1, exploration_separation_settings());
  }
  EXPECT_EQ(out.tracker.loss_sum(), 0.0f);
  EXPECT_EQ(placements(*out.solution), (std::vector{at(10, 10), at(30, 10)}));
  std::size_t solved = 0;
  // The mark must turn up in exactly one line: a second solved step would mean the run went on
  // after reaching zero loss.
  for (const auto& l : log.lines) solved += l.find("(S)") != std::string::npos;
  EXPECT_EQ(solved, 1u);
}

// The squares overlap by 6, so there is work to do and an unchanged layout can only come from the
// limit. The tracker must be equal too, which shows that no weights were adapted on the way out.
TEST(Separator, NothingRunsWhenTheLimitIsOutAtEntry) {
  ScopedFakeClock clock;
  const auto entry = std::vector{at(10, 10), at(14, 10)};
  struct Case {
    const char* name;
    std::uint64_t max_strikes;
    bool stop;
    bool deadline_passed;
  };
  for (const Case c : {Case{"no strikes", 0, false, false}, Case{"stop", 3, true, false}, Case{"deadline", 3, false, true}}) {
    SCOPED_TRACE(c.name);
    SeparationSettings config = exploration_separation_settings();
    config.max_strikes = c.max_strikes;
    Separator s = Separator::create(squares(entry, 100), base::Xoshiro256pp(1), config).value();
    const CollisionTracker before = s.tracker();
    std::atomic<bool> stop{c.stop};
    NoProgress hook;
    ProgressTicker ticker(hook, base::steady_now());
    // One nanosecond before the present is enough, since the fake clock does not run on by itself
    // between here and the check.
    const RunLimit limit = c.deadline_passed ? RunLimit(stop, base::steady_now() - 1ns) : RunLimit(stop);
    const SeparationOutcome out = s.run_separation(limit, ticker).value();
    EXPECT_EQ(placements(*out.solution), entry);
    EXPECT_EQ(out.tracker, before);
    EXPECT_EQ(s.evaluation_total(), 0u);
  }
}

// A strike that would run for a million stale steps ends at the limit: the
// step under way when the deadline passes or the stop is set is the last one,
// and the separator ends in its best state.
TEST(Separator, AStrikeEndsAtTheLimitWithinOneStep) {
  // Thirty squares of side 10 have exactly the area of the 60 x 50 strip. Only a perfect tiling
  // would be free of collisions, so the run is not expected to end early by solving the layout.
  std::vector<collision::DTransformation> pile;
  for (int i = 0; i < 30; ++i) pile.push_back(at(10.0f + float(i), 20.0f + float(i % 4)));
  SeparationSettings config = exploration_separation_settings();
  config.stale_iteration_limit = 1'000'000;
  config.max_strikes = 1'000;
  for (const bool by_stop : {false, true}) {
    SCOPED_TRACE(by_stop ? "stop" : "deadline");
    ScopedFakeClock clock;
    Separator s = Separator::create(squares(pile, 60), base::Xoshiro256pp(3), config).value();
    // With one thread the workers run one after another, so the probe can change its plain
    // counters and each pass moves the clock on in turn.
    s.set_thread_width(1);
    std::atomic<bool> stop{false};
    int bodies = 0, bodies_after = 0;
    const base::SteadyInstant deadline = base::steady_now() + 20ms;
    s.set_worker_probe([&](SeparatorWorker&, std::size_t) {
      ++bodies;
      // Tested before this pass sets the stop or moves the clock, so the pass that uses up the
      // limit is not counted as late.
      if (stop.load() || base::steady_now() > deadline) ++bodies_after;
      if (by_stop && bodies == 8) stop.store(true);
      clock.advance(1ms);  // every worker's pass takes 1 ms
    });
    NoProgress hook;
    ProgressTicker ticker(hook, base::steady_now());
    const RunLimit limit = by_stop ? RunLimit(stop) : RunLimit(stop, deadline);
    const SeparationOutcome out = s.run_separation(limit, ticker).value();
    // Only the other workers of the last step start after the limit ran out.
    EXPECT_LT(bodies_after, int(config.worker_count));
    // With the stop, pass 8 sets the flag and at most the rest of its step follows. With the
    // deadline, passes start at 0, 1, ... 20 ms, which makes 21 that are not late, again followed
    // by at most the rest of one step.
    EXPECT_LE(bodies, (by_stop ? 8 : 21) + int(config.worker_count) - 1);
    EXPECT_GT(s.evaluation_total(), 0u);
    // The separator's own problem and tracker must match the returned outcome, so that a caller
    // can go on from either.
    EXPECT_EQ(s.tracker().loss_sum(), out.tracker.loss_sum());
    EXPECT_EQ(placements(*collision::save_problem_solution(s.problem())), placements(*out.solution));
  }
}

// The squares need 1200 of the 15000 units of area, so there is ample room. The feasibility test
// asks the collision engine itself and does not rely on the tracker's sum, and the count shows
// that no item was lost.
TEST(Separator, SeparatesTwelveOverlappingSquares) {
  std::vector<collision::DTransformation> at_once;
  for (int i = 0; i < 12; ++i) at_once.push_back(at(20.0f + 2.0f * float(i), 20.0f + float(i % 3)));
  bool feasible = false;
  const SeparationOutcome out = separate(squares(at_once, 300), 7, exploration_separation_settings(), 0, &feasible);
  EXPECT_EQ(out.tracker.loss_sum(), 0.0f);
  EXPECT_TRUE(feasible);
  EXPECT_EQ(out.solution->layout_snapshot.placed_items.size(), 12u);
}

TEST(Separator, SameSeedSameLayoutWhateverTheThreads) {
  std::vector<collision::DTransformation> start;
  for (int i = 0; i < 20; ++i) start.push_back(at(10.0f + 2.0f * float(i), 20.0f + float(i % 5)));
  SeparationSettings config = exploration_separation_settings();
  // Low limits keep each of the eleven runs short. The layout need not be solved, it just has to
  // come out the same.
  config.stale_iteration_limit = 3;
  config.max_strikes = 1;
  const auto reference = placements(*separate(squares(start, 60), 5, config, 3).solution);
  for (int run = 0; run < 10; ++run) {
    // Alternates three threads with one. Repeating the threaded case gives differences in
    // scheduling a chance to show.
    const std::size_t width = run % 2 ? 1 : 3;
    EXPECT_EQ(placements(*separate(squares(start, 60), 5, config, width).solution), reference) << run;
  }
}

// The strip shrinks by 100, and the items right of the split move left by the same amount: 501
// becomes 401 and 900 becomes 800, while 100 and 499 stay. The item from 501 thus passes the one
// at 499, and any overlap this causes is left for a later separation.
TEST(Separator, ResizeMovesTheItemsRightOfTheSplit) {
  Separator s = Separator::create(squares({at(100, 10), at(499, 10), at(501, 10), at(900, 30)}, 1000),
                                  base::Xoshiro256pp(1), exploration_separation_settings())
                    .value();
  ASSERT_TRUE(s.resize_strip(900));
  std::vector<float> xs;
  for (auto [key, placed] : s.problem().layout.placed_items) xs.push_back(placed.d_transf.translation.first);
  // Sorted because the order in the map is not what this test is about.
  std::sort(xs.begin(), xs.end());
  ASSERT_EQ(xs.size(), 4u);
  EXPECT_FLOAT_EQ(xs[0], 100);
  EXPECT_FLOAT_EQ(xs[1], 401);
  EXPECT_FLOAT_EQ(xs[2], 499);
  EXPECT_FLOAT_EQ(xs[3], 800);
  EXPECT_EQ(s.problem().strip.width, 900.0f);
  // Workers hold problems of their own, which must be resized along with the separator's.
  EXPECT_EQ(s.worker(0).problem().strip.width, 900.0f);

  // A refused width must leave the earlier, valid resize in place.
  auto refused = s.resize_strip(-5);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            (collision::CollisionError{collision::CollisionErrorKind::Input, "strip width must be positive"}));
  EXPECT_EQ(s.problem().strip.width, 900.0f);
}

TEST(Separator, RestoreStateWithAndWithoutTracker) {
  Separator s = Separator::create(squares({at(10, 10), at(14, 10)}, 100), base::Xoshiro256pp(1),
                                  exploration_separation_settings())
                    .value();
  const auto saved = collision::save_problem_solution(s.problem());
  CollisionTracker weighted = s.tracker();
  // The squares overlap, so this raises their pair weight and makes the tracker differ from a
  // fresh one. Without it the two restores below could not be told apart.
  weighted.adapt_weights();
  ASSERT_TRUE(s.restore_state(*saved, &weighted));
  EXPECT_EQ(s.tracker(), weighted);
  // With no tracker given, the losses are computed anew from the layout and the weights start
  // over.
  ASSERT_TRUE(s.restore_state(*saved, nullptr));
  EXPECT_EQ(s.tracker(), CollisionTracker::create(s.problem().layout).value());
}

TEST(Separator, WorkerInvariantEndsTheStepWithoutAdopting) {
  Separator s = Separator::create(squares({at(10, 10), at(14, 10)}, 100), base::Xoshiro256pp(1),
                                  exploration_separation_settings())
                    .value();
  const auto before = placements(*collision::save_problem_solution(s.problem()));
  // Makes one worker fail by searching with a key that was never handed out. The return value is
  // dropped, so the error can reach the step only by leaving the call itself, and it has to come
  // back as the result of parallel_step.
  s.set_worker_probe([](SeparatorWorker& w, std::size_t i) {
    if (i != 1) return;
    const collision::Item& item = *w.problem().instance.items[0].first;
    LeftBottomEvaluator ev(w.problem().layout.cde, item);
    base::Xoshiro256pp rng(1);
    inner::search_placement(w.problem().layout, item, collision::PlacedItemKey{99, 40}, ev, {1, 1, 1}, rng);
  });
  auto r = s.parallel_step();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            (collision::CollisionError{collision::CollisionErrorKind::Invariant, "invalid SlotMap key used"}));
  // A step with a failed worker takes over no layout, not even one from the workers that
  // succeeded.
  EXPECT_EQ(placements(*collision::save_problem_solution(s.problem())), before);
}

// The layout after 30 parallel steps on one thread from a fixed seed, as a
// hash of every placement's bits: a change that is meant only to be faster
// must leave it as it is. Concave items in four turns, so the steps run the
// pole losses, the fail-fast poles and the edge queries.
TEST(Separator, ThirtyStepsGiveTheRecordedLayout) {
  // Both outlines have a notch, so their bounding boxes can overlap while the shapes do not.
  const std::vector<collision::Point> ell{{0, 0}, {12, 0}, {12, 4}, {4, 4}, {4, 10}, {0, 10}};
  const std::vector<collision::Point> cup{{0, 0}, {9, 0}, {9, 9}, {6, 9}, {6, 3}, {3, 3}, {3, 9}, {0, 9}};
  collision::SPProblem p = make_problem({with_angles(outline_item(1, 8, ell), {0, 90, 180, 270}),
                                         with_angles(outline_item(2, 8, cup), {0, 90, 180, 270})},
                                        30, 60);
  // The start positions come from a generator of their own, so the separator's seed can change
  // without moving them.
  base::Xoshiro256pp place(11);
  for (std::size_t item = 0; item < 2; ++item)
    for (int k = 0; k < 8; ++k)
      collision::place_item_in_problem(p, {item, at(place.uniform_f32(8, 52), place.uniform_f32(8, 22))}).value();
  Separator s = Separator::create(std::move(p), base::Xoshiro256pp(3), exploration_separation_settings()).value();
  s.set_thread_width(1);
  // Steps are called directly, which keeps strikes, stale limits and the clock from deciding how
  // many are run.
  for (int i = 0; i < 30; ++i) s.parallel_step().value();
  std::uint64_t hash = 1469598103934665603ull;
  auto mix = [&](float v) {
    // Works on the bits and not the value, so even 0.0 and -0.0 give different hashes. The
    // unsigned product wraps on overflow, which is well defined.
    hash ^= std::bit_cast<std::uint32_t>(v);
    hash *= 1099511628211ull;
  };
  // Each step depends on the hash so far, so the iteration order of the placed items is part of
  // the recorded result.
  for (auto [key, placed] : s.problem().layout.placed_items) {
    mix(placed.d_transf.translation.first);
    mix(placed.d_transf.translation.second);
    mix(placed.d_transf.rotation);
  }
  EXPECT_EQ(hash, 13705345581046489796ull);
}

}  // namespace
}  // namespace torvane::optimizer
