#include "optimizer/worker.hpp"

#include <gtest/gtest.h>

#include "optimizer/tests/optimizer_fixtures.hpp"

namespace torvane::optimizer {
namespace {

using namespace testing;

SeparatorWorker worker_for(std::vector<collision::DTransformation> at) {
  collision::SPProblem p = make_problem({fixed(rectangle_item(1, at.size(), 10, 10))}, 50, 200);
  for (const auto& t : at) collision::place_item_in_problem(p, {0, t}).value();
  CollisionTracker tracker = CollisionTracker::create(p.layout).value();
  return SeparatorWorker(std::move(p), std::move(tracker), 9, {50, 25, 3});
}

TEST(SeparatorWorker, NothingCollidingMovesNothingAndDrawsNothing) {
  SeparatorWorker w = worker_for({at(10, 10), at(30, 10)});
  const auto state = w.rng().state();
  EXPECT_EQ(w.relocate_colliding(), (RelocationCounts{0, 0}));
  EXPECT_EQ(w.rng().state(), state);
}

TEST(SeparatorWorker, PairThatOnlyCollidesWithItselfMovesOnce) {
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
