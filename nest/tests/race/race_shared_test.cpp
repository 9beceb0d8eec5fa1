// The race's shared state: offers from many threads keep the minimum with
// the first of equal scores, the damaged flag after an exception, the
// optimizer's stall test on a controlled clock, and the optimizer's scores.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/clock.hpp"
#include "base/random.hpp"
#include "nest/race/race_shared.hpp"

namespace {

using namespace torvane;
using namespace torvane::nest;
using namespace std::chrono_literals;

// It is global because the clock source is a plain function pointer and can't carry state. Tests
// never reset it, so they compare only against instants read after it is installed, such as first
// + 1s.
std::atomic<std::int64_t> fake_now_ns{0};
base::SteadyInstant fake_now() { return base::SteadyInstant{std::chrono::nanoseconds{fake_now_ns.load()}}; }

// Declare it before the RaceShared in a test: locals are destroyed in reverse order, so the fake
// source then outlasts the record.
struct FakeClock {
  FakeClock() { base::set_steady_source(&fake_now); }
  ~FakeClock() { base::set_steady_source(nullptr); }
  void advance(std::chrono::nanoseconds d) { fake_now_ns += d.count(); }
};

TEST(RaceShared, ManyThreadsKeepTheMinimumAndTheFirstOfTies) {
  RaceShared shared(false);
  constexpr int threads = 8;
  constexpr int offers = 2000;
  // Each offer's genome names its thread and number, so the held attempt
  // tells which offer won.
  std::vector<std::vector<LayoutScore>> offered(threads);
  {
    // The jthreads join at the end of this block, so everything below reads finished data. Each
    // thread appends only to its own list in offered, which was sized beforehand, so the lists
    // need no lock.
    std::vector<std::jthread> pool;
    for (int t = 0; t < threads; ++t) {
      pool.emplace_back([&, t] {
        base::Xoshiro256pp rng(100 + t);
        for (int k = 0; k < offers; ++k) {
          // The ranges are small on purpose: 4 * 3 * 50 = 600 distinct scores for 16000 offers, so
          // ties are certain.
          const LayoutScore s{static_cast<double>(rng.below(4)), static_cast<std::uint32_t>(1 + rng.below(3)),
                              static_cast<double>(rng.below(50)), 1.0, 1.0};
          offered[t].push_back(s);
          SearchGenome g;
          g.order.push_back({static_cast<std::uint64_t>(t), static_cast<std::uint16_t>(k)});
          offer_search(shared, NestPlacements(3), s, g);
        }
      });
    }
  }
  const auto best = take_best(shared);
  ASSERT_TRUE(best);
  // The winner is in these lists too, so score_better must be false for equal scores.
  for (const auto& list : offered)
    for (const LayoutScore& s : list) EXPECT_FALSE(score_better(s, best->score));
  EXPECT_EQ(shared.best_sheets.load(), best->score.sheets_used);
  // Ties keep the first accepted: within the winning thread no earlier offer
  // had an equal score.
  const auto t = best->genome.order[0].instance;
  const auto k = *best->genome.order[0].turn;
  // Only the winning thread's list is checked, since the order of offers between threads isn't
  // recorded.
  for (std::uint16_t j = 0; j < k; ++j) EXPECT_NE(offered[t][j], best->score) << j;
  EXPECT_EQ(best->placements.size(), 3u);
}

TEST(RaceShared, TiesLeaveTheProgressClockAlone) {
  FakeClock clock;
  RaceShared shared(false);
  const LayoutScore s{0, 1, 100, 1, 1};
  offer_search(shared, {}, s, {});
  const auto first = search_progress_now(shared)->last_improved;
  clock.advance(1s);
  offer_search(shared, {}, s, {});
  // The clock has moved by 1s, so an equal offer that counted as progress would show here.
  EXPECT_EQ(search_progress_now(shared)->last_improved, first);
  LayoutScore slightly = s;
  slightly.gather_score = 99.95;  // better, but not progress
  offer_search(shared, {}, slightly, {});
  EXPECT_EQ(take_best(shared)->score, slightly);
  EXPECT_EQ(search_progress_now(shared)->last_improved, first);
  // A gain of 0.05 replaced the held layout without touching the time; 0.3 below the starting 100
  // is enough to move it.
  slightly.gather_score = 99.7;
  offer_search(shared, {}, slightly, {});
  EXPECT_EQ(search_progress_now(shared)->last_improved, first + 1s);
  // The reset runs once only.
  clock.advance(1s);
  reset_search_progress(shared);
  clock.advance(1s);
  reset_search_progress(shared);
  // The first reset ran at first + 2s; a second one that took effect would give first + 3s.
  EXPECT_EQ(search_progress_now(shared)->last_improved, first + 2s);
}

TEST(RaceShared, AnExceptionInAGuardedSectionDamagesTheRecord) {
  RaceShared shared(true);
  offer_search(shared, {}, LayoutScore{}, {});
  ASSERT_TRUE(take_best(shared));
  // The exception still reaches the caller; the damage shows only in later calls.
  EXPECT_THROW(shared.search_best.with([](auto&) { throw std::runtime_error("worker failed"); }),
               std::runtime_error);
  EXPECT_FALSE(take_best(shared));
  offer_search(shared, {}, LayoutScore{}, {});  // a no-op now
  EXPECT_FALSE(take_best(shared));

  EXPECT_FALSE(pallisk_stalled(shared, 1h));
  EXPECT_THROW(shared.pallisk_progress.with([](auto&) { throw std::runtime_error("x"); }), std::runtime_error);
  // Damaged progress counts as stalled at once, although the hour hasn't passed.
  EXPECT_TRUE(pallisk_stalled(shared, 1h));
}

TEST(RaceShared, PalliskStallAndScores) {
  FakeClock clock;
  NestProblem problem;
  problem.sheet_box = {{0, 0}, {100, 100}};
  problem.gather = Gather::left;
  RaceShared idle(false);
  EXPECT_TRUE(pallisk_stalled(idle, 1h)) << "a strategy that never ran never holds the race up";

  RaceShared shared(true);
  offer_pallisk(shared, problem, 5.0, kernel::Rect{{0, 0}, {30, 60}});
  clock.advance(2s);
  EXPECT_FALSE(pallisk_stalled(shared, 3s));
  clock.advance(1s);
  // The window is inclusive: exactly 3s without an improvement is a stall.
  EXPECT_TRUE(pallisk_stalled(shared, 3s));
  offer_pallisk(shared, problem, 5.0, kernel::Rect{{0, 0}, {20, 60}});  // the left gather: width 20 < 30
  EXPECT_FALSE(pallisk_stalled(shared, 3s));
  std::optional<LayoutScore> held;
  shared.pallisk_best.with([&](auto& b) { held = b; });
  ASSERT_TRUE(held);
  EXPECT_EQ(held->gather_score, 20.0);
  // The box is 20 x 60, hence 1200.
  EXPECT_EQ(held->box_area, 1200.0);
  EXPECT_EQ(held->sheets_used, 1u);
  offer_pallisk(shared, problem, 0.0, std::nullopt);  // nothing boxed: both 0
  shared.pallisk_best.with([&](auto& b) { held = b; });
  EXPECT_EQ(held->gather_score, 0.0);
  EXPECT_EQ(held->box_area, 0.0);
  shared.pallisk_running = false;
  // The last improvement is at the current fake time, so only the cleared running flag can give
  // this result.
  EXPECT_TRUE(pallisk_stalled(shared, 1h));
}

TEST(RaceShared, ShouldStop) {
  FakeClock clock;
  RaceShared shared(false);
  std::atomic<bool> cancel{false};
  const auto deadline = base::steady_now() + 5s;
  EXPECT_FALSE(should_stop(cancel, shared, deadline));
  clock.advance(5s);
  // Reaching the deadline exactly is enough to stop.
  EXPECT_TRUE(should_stop(cancel, shared, deadline));
  EXPECT_TRUE(should_stop(cancel, shared, deadline + 1h) == false);
  shared.stop = true;
  EXPECT_TRUE(should_stop(cancel, shared, deadline + 1h));
  // A fresh record is needed because shared.stop stays set and would hide the effect of cancel.
  RaceShared other(false);
  cancel = true;
  EXPECT_TRUE(should_stop(cancel, other, deadline + 1h));
}

}  // namespace
