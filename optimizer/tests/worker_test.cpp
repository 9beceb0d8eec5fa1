/*
 * Runs relocation passes on small layouts of equal squares and checks move counts, generator state
 * and final placements. worker_for uses one fixed seed and budget, so two workers made from the
 * same placements start alike and can be compared run for run.
 */
#include "optimizer/worker.hpp"

#include <gtest/gtest.h>

#include "optimizer/tests/optimizer_fixtures.hpp"

namespace torvane::optimizer {
namespace {

using namespace testing;
using namespace std::chrono_literals;

SeparatorWorker worker_for(std::vector<collision::DTransformation> at) {
  collision::SPProblem p = make_problem({fixed(rectangle_item(1, at.size(), 10, 10))}, 50, 200);
  for (const auto& t : at) collision::place_item_in_problem(p, {0, t}).value();
  // The tracker reads the filled layout, so it is built after the placements and before p is moved
  // away.
  CollisionTracker tracker = CollisionTracker::create(p.layout).value();
  return SeparatorWorker(std::move(p), std::move(tracker), 9, {50, 25, 3});
}

// The limit is read before every item's search: a stop or a passed deadline
// costs at most the search under way, never the rest of the pass.
TEST(SeparatorWorker, PassEndsWhenTheLimitRunsOut) {
  std::vector<collision::DTransformation> pile;
  // Twelve 10 by 10 squares one unit apart, each overlapping at least nine others. After two moves
  // the third item still collides, so three reads of the limit mean three moves, none skipped.
  for (int i = 0; i < 12; ++i) pile.push_back(at(20.0f + float(i), 20.0f));
  struct Case {
    const char* name;
    bool stop;
    int reads_before_deadline;  // -1: no deadline
    std::uint64_t moves;
  };
  const std::uint64_t whole_pass = worker_for(pile).relocate_colliding().moves;
  ASSERT_GT(whole_pass, 3u);
  for (const Case c : {Case{"no limit", false, -1, whole_pass}, Case{"stop", true, -1, 0}, Case{"deadline passed", false, 0, 0},
                       Case{"deadline after three reads", false, 3, 3}}) {
    SCOPED_TRACE(c.name);
    ScopedTickingClock clock(1ms);
    std::atomic<bool> stop{c.stop};
    const base::SteadyInstant now = ScopedTickingClock::peek();
    const RunLimit limit = c.reads_before_deadline < 0
                               ? RunLimit(stop)
                               : RunLimit(stop, now + std::chrono::milliseconds(c.reads_before_deadline));
    SeparatorWorker w = worker_for(pile);
    EXPECT_EQ(w.relocate_colliding(&limit).moves, c.moves);
  }
}

TEST(SeparatorWorker, NothingCollidingMovesNothingAndDrawsNothing) {
  // 10 wide and 20 apart, so no key is collected and the shuffle, which needs two, does not draw.
  SeparatorWorker w = worker_for({at(10, 10), at(30, 10)});
  const auto state = w.rng().state();
  EXPECT_EQ(w.relocate_colliding(), (RelocationCounts{0, 0}));
  EXPECT_EQ(w.rng().state(), state);
}

TEST(SeparatorWorker, PairThatOnlyCollidesWithItselfMovesOnce) {
  // The first two overlap only each other: whichever moves first clears both, and the other is
  // skipped when its loss is read again.
  SeparatorWorker w = worker_for({at(10, 10), at(14, 10), at(100, 10)});
  const RelocationCounts c = w.relocate_colliding();
  EXPECT_EQ(c.moves, 1u);
  EXPECT_GT(c.evaluations, 75u);
  EXPECT_EQ(w.tracker().loss_sum(), 0.0f);
}

TEST(SeparatorWorker, SameSeedAndStateSameMoves) {
  const std::vector start{at(10, 10), at(14, 12), at(18, 10), at(22, 14)};
  SeparatorWorker a = worker_for(start), b = worker_for(start);
  a.relocate_colliding();
  b.relocate_colliding();
  std::vector<collision::DTransformation> pa, pb;
  for (auto [k, placed] : a.problem().layout.placed_items) pa.push_back(placed.d_transf);
  for (auto [k, placed] : b.problem().layout.placed_items) pb.push_back(placed.d_transf);
  EXPECT_EQ(pa, pb);
}

}  // namespace
}  // namespace torvane::optimizer
