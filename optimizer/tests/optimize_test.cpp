/*
 * Exercises strip optimisation as a whole and in its parts: a start layout is constructed,
 * exploration narrows the strip with separations along the way, and compression uses the time
 * left. Layouts go to a sink as shared solutions, which the tests compare with the returned one.
 * Several tests use inner::optimize_strip, whose callback sees a separation's phase, separator and
 * limit; there they record values, advance a fake clock or inject an error. Other tests check the
 * shrink step, the pool and the swap of large items on their own.
 */
#include "optimizer/optimize.hpp"

#include <gtest/gtest.h>

#include <map>

#include "optimizer/compress.hpp"
#include "optimizer/lbf.hpp"
#include "optimizer/swap.hpp"
#include "optimizer/tests/optimizer_fixtures.hpp"

namespace torvane::optimizer {
namespace {

using collision::SPSolution;
using namespace testing;
using namespace std::chrono_literals;

// Keeps the reported solutions alive and in order, so that tests can compare the widths of
// neighbours and check by pointer that the returned solution is the very object reported.
struct Reports : SolutionSink {
  std::vector<std::shared_ptr<const SPSolution>> got;
  void report(std::shared_ptr<const SPSolution> s) override { got.push_back(std::move(s)); }
};
struct Ticks : ProgressHook {
  int calls = 0;
  void progress() override { ++calls; }
};

// At height 25 two squares fit above one another, so six take three columns, 30 wide, while their
// area alone would need 600 / 25 = 24.
std::vector<collision::ItemInput> six_squares() { return {fixed(rectangle_item(1, 6, 10, 10))}; }

// A stop set beforehand is not an error: the result holds a null pointer, and neither the sink nor
// the hook is called.
TEST(OptimizeStrip, StopAtTheCallCallsNothing) {
  std::atomic<bool> stop{true};
  Reports sink;
  Ticks hook;
  const auto items = six_squares();
  EXPECT_EQ(optimize_strip(items, 25, 1, 10s, stop, sink, hook).value(), nullptr);
  EXPECT_TRUE(sink.got.empty());
  EXPECT_EQ(hook.calls, 0);
}

// Zero demand for both kinds leaves nothing to place, which gives a null solution instead of an
// error.
TEST(OptimizeStrip, NoPositiveDemandGivesNothing) {
  std::atomic<bool> stop{false};
  Reports sink;
  Ticks hook;
  const std::vector items{fixed(rectangle_item(1, 0, 10, 10)), fixed(rectangle_item(2, 0, 5, 5))};
  EXPECT_EQ(optimize_strip(items, 25, 1, 10s, stop, sink, hook).value(), nullptr);
  EXPECT_TRUE(sink.got.empty());
}

// The start layout is built even with no time at all, so the caller still gets all six squares
// placed. It is reported once, the result points to that same object, and no separation runs.
TEST(OptimizeStrip, ZeroBudgetReturnsTheReportedStart) {
  std::atomic<bool> stop{false};
  Reports sink;
  Ticks hook;
  int separations = 0;
  const auto items = six_squares();
  auto r = inner::optimize_strip(items, 25, 1, 0s, stop, sink, hook,
                                 [&](std::string_view, Separator&, const RunLimit&) { ++separations; });
  ASSERT_TRUE(r);
  ASSERT_NE(*r, nullptr);
  ASSERT_EQ(sink.got.size(), 1u);
  EXPECT_EQ(sink.got[0], *r);
  EXPECT_EQ(r->get()->layout_snapshot.placed_items.size(), 6u);
  EXPECT_EQ(separations, 0);
}

TEST(OptimizeStrip, PhaseDeadlinesSplitTheTimeLeft) {
  ScopedFakeClock clock;
  std::atomic<bool> stop{false};
  Reports sink;
  Ticks hook;
  std::vector<std::pair<std::string, std::chrono::nanoseconds>> seen;
  const auto items = six_squares();
  auto r = inner::optimize_strip(items, 25, 1, 10s, stop, sink, hook,
                                 [&](std::string_view phase, Separator&, const RunLimit& limit) {
                                   seen.emplace_back(phase, *limit.deadline() - base::steady_now());
                                   // 9 s oversteps the 8 s share of exploration but not the 10 s
                                   // budget, so compression still gets its turn; 2 s then
                                   // oversteps the 1 s left. Each phase thus sees exactly one
                                   // separation.
                                   clock.advance(phase == "explore" ? 9s : 2s);
                                 });
  ASSERT_TRUE(r);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, "explore");
  EXPECT_EQ(seen[0].second, 8000000119ns);  // 0.800000011920929 x 10 s
  EXPECT_EQ(seen[1].first, "compress");
  EXPECT_EQ(seen[1].second, 1s);  // min(2 s, the 1 s left)
}

// With time passing as the separators work (one clock read per item search
// and per step), exploration ends at its 80 % share and compression starts
// there, however long a strike would run; the run ends at its budget.
TEST(OptimizeStrip, CompressionStartsAtItsShareWhileStrikesRun) {
  ScopedTickingClock clock(100us);
  std::atomic<bool> stop{false};
  Reports sink;
  Ticks hook;
  // Ten 10 x 7 boxes in a strip 25 high: the lower bound (28) stays out of
  // reach, so exploration never ends on its own.
  const std::vector items{fixed(rectangle_item(1, 10, 10, 7))};
  std::optional<base::SteadyInstant> compress_start;
  base::SteadyInstant begin = ScopedTickingClock::peek();
  auto r = inner::optimize_strip(items, 25, 1, 2s, stop, sink, hook,
                                 [&](std::string_view phase, Separator&, const RunLimit&) {
                                   // Only the first compression separation sets the mark, and peek
                                   // reads the time without moving the clock.
                                   if (phase == "compress" && !compress_start) compress_start = ScopedTickingClock::peek();
                                 });
  const base::SteadyInstant end = ScopedTickingClock::peek();
  ASSERT_TRUE(r);
  ASSERT_NE(*r, nullptr);
  ASSERT_TRUE(compress_start);
  // The start layout takes some reads; the share is 80 % of what is left.
  EXPECT_GT(*compress_start - begin, 1600ms);
  EXPECT_LT(*compress_start - begin, 1700ms);
  // The 50 ms above the budget allow for 500 clock reads between the deadline and the end of the
  // run.
  EXPECT_LT(end - begin, 2050ms);
}

TEST(OptimizeStrip, DeadlineDuringExplorationReportsTheBestAgainWithoutCompression) {
  ScopedFakeClock clock;
  std::atomic<bool> stop{false};
  Reports sink;
  Ticks hook;
  std::vector<std::string> phases;
  const auto items = six_squares();
  auto r = inner::optimize_strip(items, 25, 1, 10s, stop, sink, hook,
                                 [&](std::string_view phase, Separator&, const RunLimit&) {
                                   phases.emplace_back(phase);
                                   // One separation uses up more than the whole 10 s, so no time
                                   // is left for compression.
                                   clock.advance(11s);
                                 });
  ASSERT_TRUE(r);
  EXPECT_EQ(phases, std::vector<std::string>{"explore"});
  ASSERT_GE(sink.got.size(), 2u);
  EXPECT_EQ(sink.got.back(), *r);
  // The closing report repeats the best layout, hence the same width twice at the end. A sink that
  // keeps just the latest report so ends up with the returned solution.
  EXPECT_EQ(sink.got[sink.got.size() - 2]->strip.width, r->get()->strip.width);
}

TEST(OptimizeStrip, BrokenInvariantInExplorationEndsTheRun) {
  std::atomic<bool> stop{false};
  Reports sink;
  Ticks hook;
  std::size_t reports_then = 0;
  const auto items = six_squares();
  auto r = inner::optimize_strip(items, 25, 1, 10s, stop, sink, hook,
                                 [&](std::string_view, Separator& sep, const RunLimit&) {
                                   // Counted before the error is raised, to show afterwards that
                                   // nothing more is reported, not even the best layout so far.
                                   reports_then = sink.got.size();
                                   // The key names no placed item, so the relocation fails, and
                                   // value_or_fatal raises that failure from inside the callback.
                                   // It has to come back as the error of the run, with its kind
                                   // and message intact.
                                   collision::value_or_fatal(
                                       sep.relocate_item(collision::PlacedItemKey{99, 99}, at(0, 0)));
                                 });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, collision::CollisionErrorKind::Invariant);
  EXPECT_EQ(r.error().message, "invalid SecondaryMap key used");
  EXPECT_EQ(sink.got.size(), reports_then);
}

TEST(OptimizeStrip, ReportsOnlyFeasibleAndNeverWiderLayouts) {
  // Each separation takes 10 ms of a clock that moves only then, so the run
  // does the same work however busy the machine is.
  ScopedFakeClock clock;
  std::atomic<bool> stop{false};
  Reports sink;
  Ticks hook;
  const std::vector items{with_angles(rectangle_item(1, 4, 10, 6), {0, 90}),
                          outline_item(2, 3, {{0, 0}, {12, 0}, {12, 12}, {8, 12}, {8, 4}, {0, 4}})};
  auto r = inner::optimize_strip(items, 20, 3, 300ms, stop, sink, hook,
                                 [&](std::string_view, Separator&, const RunLimit&) { clock.advance(10ms); });
  ASSERT_TRUE(r);
  ASSERT_NE(*r, nullptr);
  ASSERT_GE(sink.got.size(), 2u);
  for (std::size_t i = 0; i < sink.got.size(); ++i) {
    // Each snapshot is restored into a fresh layout of its own container and tested there, so the
    // check does not lean on the optimizer's own state. The demands 4 and 3 make 7 items.
    collision::Layout layout = collision::new_layout(sink.got[i]->layout_snapshot.container);
    ASSERT_TRUE(collision::restore_layout(layout, sink.got[i]->layout_snapshot).value());
    EXPECT_TRUE(collision::is_feasible(layout).value()) << i;
    EXPECT_EQ(layout.placed_items.size(), 7u);
    if (i > 0) {
      // Equal widths are allowed because the closing report can repeat the best layout.
      EXPECT_LE(sink.got[i]->strip.width, sink.got[i - 1]->strip.width) << i;
    }
  }
}

TEST(Exploration, ShrinkAndPoolRules) {
  EXPECT_EQ(shrunk_width(1000.0f, 0.001f), 999.0f);
  EXPECT_FLOAT_EQ(shrunk_width(999.0f, 0.001f), 998.001f);
  struct Pick {
    std::size_t n;
    double z;
    std::size_t index;
  };
  // The expected picks match |z| x 0.25 x n, cut to a whole number and capped at n - 1: with n =
  // 4, a z of -1.5 gives 1.5 and so index 1, while 40 is capped to 3.
  for (const Pick p : {Pick{4, 0.5, 0}, Pick{4, -1.5, 1}, Pick{4, 2.5, 2}, Pick{4, 3.5, 3}, Pick{4, 40, 3},
                       Pick{1, 0.2, 0}, Pick{1, 9, 0}})
    EXPECT_EQ(pool_pick(p.n, p.z, 0.25f), p.index) << p.n << " " << p.z;
  // The pool is in ascending order, and an equal value goes in front of the one already there: 3
  // goes to position 0, 6 to the end.
  const std::vector<float> pool{3.0f, 5.0f};
  EXPECT_EQ(pool_insert_position(pool, 4.0f), 1u);
  EXPECT_EQ(pool_insert_position(pool, 3.0f), 0u);
  EXPECT_EQ(pool_insert_position(pool, 6.0f), 2u);
}

// The ratio moves between 0.001 and 0.006. Doubling 0.004 would give 0.008 and is cut to 0.006;
// halving 0.0015 would give 0.00075 and is raised to 0.001. That last halving still answers true,
// because the ratio changed; the answer is false when it already stood at the floor.
TEST(Exploration, ShrinkStepHalvesGrowsAndKeepsItsBounds) {
  ExploreSettings s;
  s.shrink_ratio = 0.001f;
  s.initial_shrink_ratio = 0.004f;
  s.max_shrink_ratio = 0.006f;
  s.shrink_growth = 2.0f;
  ShrinkStep step(s);
  struct Move {
    bool grow;
    bool changed;  // what halve() answers
    float ratio;
  };
  for (const Move m : {Move{false, true, 0.002f}, Move{false, true, 0.001f}, Move{false, false, 0.001f},
                       Move{true, true, 0.002f}, Move{true, true, 0.004f}, Move{true, true, 0.006f},
                       Move{false, true, 0.003f}, Move{false, true, 0.0015f}, Move{false, true, 0.001f}}) {
    // In the rows that grow, the changed column is not checked.
    if (m.grow)
      step.grow();
    else
      EXPECT_EQ(step.halve(), m.changed);
    EXPECT_FLOAT_EQ(step.ratio(), m.ratio);
  }
  EXPECT_TRUE(step.at_floor());
  // A start outside the bounds is taken into them.
  s.initial_shrink_ratio = 0.5f;
  EXPECT_FLOAT_EQ(ShrinkStep(s).ratio(), 0.006f);
  s.initial_shrink_ratio = 0.0f;
  EXPECT_FLOAT_EQ(ShrinkStep(s).ratio(), 0.001f);
}

// Large first steps on a loose start: some shrinks fail, and each failure
// above the smallest step aims again from the best width with half the step;
// every reported layout is valid and narrower than the one before.
TEST(Exploration, AFailedShrinkHalvesTheStepFromTheBestLayout) {
  std::atomic<bool> stop{false};
  Reports sink;
  Ticks hook;
  collision::SPInstance inst = make_instance({with_angles(rectangle_item(1, 4, 10, 6), {0, 90}),
                                              outline_item(2, 3, {{0, 0}, {12, 0}, {12, 12}, {8, 12}, {8, 4}, {0, 4}})},
                                             20.0f);
  base::Xoshiro256pp rng(3);
  LbfStart start = LbfStart::create(inst, rng).value();
  ASSERT_TRUE(start.place_all().value());
  ExploreSettings settings;
  // With the start at the maximum and a growth factor of 1, a success leaves the step as it is.
  // Only failures change it, so the walk below can read the halvings from the widths.
  settings.initial_shrink_ratio = settings.max_shrink_ratio = 0.04f;
  settings.shrink_growth = 1.0f;
  settings.separator.stale_iteration_limit = 20;  // short separations, so that many fit the budget
  settings.separator.max_strikes = 2;
  std::vector<float> widths;
  ProgressTicker ticker(hook, base::steady_now());
  std::atomic<std::uint64_t> steps{0};
  // There is no deadline: the run is bounded by 250 counted steps, so its outcome does not depend
  // on the speed of the machine.
  auto out = explore(std::move(start).take_problem(), rng, settings, RunLimit(stop, std::nullopt, steps, 250), sink,
                     ticker, [&](std::string_view, Separator& sep, const RunLimit&) {
                       widths.push_back(sep.problem().strip.width);
                     })
                 .value();
  ASSERT_GE(sink.got.size(), 2u);
  EXPECT_EQ(out.best, sink.got.back());
  for (std::size_t i = 0; i < sink.got.size(); ++i) {
    collision::Layout layout = collision::new_layout(sink.got[i]->layout_snapshot.container);
    ASSERT_TRUE(collision::restore_layout(layout, sink.got[i]->layout_snapshot).value());
    EXPECT_TRUE(collision::is_feasible(layout).value()) << i;
    EXPECT_EQ(layout.placed_items.size(), 7u);
    // Strictly narrower, unlike in the whole run, since explore on its own adds no closing repeat
    // of the best layout.
    if (i > 0) EXPECT_LT(sink.got[i]->strip.width, sink.got[i - 1]->strip.width) << i;
  }
  // Walk the separations: a width that was not reported failed.
  float best = widths.front();
  std::size_t halvings = 0;
  // The last width is left out because the checks read the width that follows.
  for (std::size_t i = 1; i + 1 < widths.size(); ++i) {
    // A reported solution holds the very width its separation ran at, so an exact float comparison
    // finds it.
    const bool feasible = std::any_of(sink.got.begin(), sink.got.end(),
                                      [&](const auto& s) { return s->strip.width == widths[i]; });
    if (feasible) {
      best = widths[i];
      continue;
    }
    // The shrink that was tried, as a share of the best width: best 50 and width 48 give 0.04, and
    // the next try should then be at 49, a ratio of 0.02. The 1 % margin below keeps rounding from
    // making a step at the floor look larger than it is.
    const float ratio = 1.0f - widths[i] / best;
    if (ratio > settings.shrink_ratio * 1.01f) {
      ++halvings;
      EXPECT_NEAR(1.0f - widths[i + 1] / best, std::max(ratio / 2, settings.shrink_ratio), 1e-5f) << i;
    } else {
      EXPECT_EQ(widths[i + 1], widths[i]) << i;  // at the smallest step the pool retries the width
    }
  }
  // Without a single halving, the walk would pass and leave the rule untested.
  EXPECT_GE(halvings, 1u);
}

// A step budget takes the clock out of the run, so the same seed has to repeat it exactly: items,
// placements and reported widths are compared without tolerance.
TEST(OptimizeStrip, SameSeedAndStepBudgetGiveTheSameLayout) {
  std::atomic<bool> stop{false};
  Ticks hook;
  const std::vector items{with_angles(rectangle_item(1, 4, 10, 6), {0, 90}),
                          outline_item(2, 3, {{0, 0}, {12, 0}, {12, 12}, {8, 12}, {8, 4}, {0, 4}})};
  auto layout_of = [&](std::uint64_t seed) {
    Reports sink;
    auto r = optimize_strip_steps(items, 20, seed, StepBudget{150}, stop, sink, hook).value();
    std::vector<std::pair<std::uint64_t, collision::DTransformation>> out;
    for (auto [k, placed] : r->layout_snapshot.placed_items) out.emplace_back(placed.item->id, placed.d_transf);
    std::vector<float> widths;
    for (const auto& s : sink.got) widths.push_back(s->strip.width);
    return std::pair{out, widths};
  };
  const auto first = layout_of(5);
  EXPECT_EQ(first.first.size(), 7u);
  // Three or more reports mean that the comparison also covers improvements, not just the start
  // layout.
  EXPECT_GE(first.second.size(), 3u);
  EXPECT_EQ(layout_of(5), first);
}

// In a strip 10.5 high the square's area asks for a width of 100 / 10.5, about 9.5, while the
// square itself needs 10. The start is close enough to that bound, so explore reports it once and
// returns the same object.
TEST(Exploration, StartNearTheLowerBoundIsReturned) {
  std::atomic<bool> stop{false};
  Reports sink;
  Ticks hook;
  collision::SPInstance inst = make_instance({fixed(rectangle_item(1, 1, 10, 10))}, 10.5f);
  base::Xoshiro256pp rng(1);
  LbfStart start = LbfStart::create(inst, rng).value();
  ASSERT_TRUE(start.place_all().value());
  ProgressTicker ticker(hook, base::steady_now());
  auto out = explore(std::move(start).take_problem(), rng, ExploreSettings{}, RunLimit(stop), sink, ticker).value();
  ASSERT_EQ(sink.got.size(), 1u);
  EXPECT_EQ(out.best, sink.got[0]);
}

// The step runs from 0.0005 to 0.00001, and halfway it is their mean, 0.000255. The line continues
// past the end of the budget: at 1.01 the step is about 0.000005, not held at the end value.
TEST(Compression, StepFallsLinearlyOverTheBudget) {
  EXPECT_FLOAT_EQ(compression_step(0.0f), 0.0005f);
  EXPECT_FLOAT_EQ(compression_step(0.5f), 0.000255f);
  EXPECT_NEAR(compression_step(1.0f), 0.00001f, 1e-10f);
  EXPECT_LT(compression_step(1.01f), 0.00001f);
}

TEST(LargeItemSwap, CutoffAndSameKindPairs) {
  const collision::SPInstance inst = make_instance(
      {fixed(rectangle_item(1, 1, 10, 10)), fixed(rectangle_item(2, 2, 5, 10)), fixed(rectangle_item(3, 10, 1, 1))}, 20);
  // The expected cutoff is the area of the 5 x 10 item; the 10 x 10 square alone holds less than
  // three quarters of the total area.
  EXPECT_FLOAT_EQ(large_item_cutoff(inst, 0.75f), 50.0f);

  collision::SPProblem p = make_problem({fixed(rectangle_item(1, 2, 10, 10))}, 20, 100);
  collision::place_item_in_problem(p, {0, at(10, 10)}).value();
  collision::place_item_in_problem(p, {0, at(40, 10)}).value();
  Separator sep = Separator::create(std::move(p), base::Xoshiro256pp(1), exploration_separation_settings()).value();
  const auto before = collision::save_problem_solution(sep.problem());
  // Both large items are of one kind, so exchanging them could gain nothing, and the placements
  // must come out exactly as they were.
  ASSERT_TRUE(swap_large_items(sep, ExploreSettings{}));
  std::vector<collision::DTransformation> a, b;
  for (auto [k, placed] : before->layout_snapshot.placed_items) a.push_back(placed.d_transf);
  for (auto [k, placed] : sep.problem().layout.placed_items) b.push_back(placed.d_transf);
  EXPECT_EQ(a, b);
}

TEST(LargeItemSwap, SwapsTwoKindsAndCarriesTheItemUnder) {
  // A big square with a small one lying on it, and a bar elsewhere.
  collision::SPProblem p = make_problem(
      {fixed(rectangle_item(1, 1, 20, 20)), fixed(rectangle_item(2, 1, 30, 8)), fixed(rectangle_item(3, 1, 4, 4))},
      30, 200);
  collision::place_item_in_problem(p, {0, at(20, 15)}).value();
  collision::place_item_in_problem(p, {1, at(100, 15)}).value();
  collision::place_item_in_problem(p, {2, at(100, 22)}).value();  // above the bar, where the square goes
  Separator sep = Separator::create(std::move(p), base::Xoshiro256pp(2), exploration_separation_settings()).value();
  ASSERT_TRUE(swap_large_items(sep, ExploreSettings{}));
  // Keyed by item id, which counts from 0 in input order: 0 is the big square, 1 the bar, 2 the
  // small square.
  std::map<std::uint64_t, collision::DTransformation> by_item;
  for (auto [k, placed] : sep.problem().layout.placed_items) by_item[placed.item->id] = placed.d_transf;
  EXPECT_EQ(by_item[0].translation, (std::pair{100.0f, 15.0f}));
  EXPECT_EQ(by_item[1].translation, (std::pair{20.0f, 15.0f}));
  // The small square lay under the big square's new place and moved with it into the room the square left.
  EXPECT_NEAR(by_item[2].translation.first, 20.0f, 1e-3f);
  EXPECT_NEAR(by_item[2].translation.second, 22.0f, 1e-3f);
}

}  // namespace
}  // namespace torvane::optimizer
