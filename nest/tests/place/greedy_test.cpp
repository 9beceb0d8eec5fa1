// The selections of the final improvement pass.
#include <gtest/gtest.h>

#include "nest/place/greedy.hpp"

#include "base/random.hpp"
#include "nest/place/layout_score.hpp"
#include "nest/place/place.hpp"

namespace {

using namespace torvane::nest;
using U64s = std::vector<std::uint64_t>;

NestProblem two_parts() {
  const Ring sq = {{-5, -5}, {5, -5}, {5, 5}, {-5, 5}};
  const Ring tri = {{0, 0}, {10, 0}, {0, 4}};
  std::vector<NestPart> parts = {prepare_nest_part(sq, std::vector<double>{0}, 100),
                                 prepare_nest_part(tri, std::vector<double>{0, 45, 90, 180}, 20)};
  return new_nest_problem({{0, 0}, {100, 200}}, Gather::bottom_left, 3, parts, {0, 1, 0, 1}, {});
}

TEST(GreedySelections, Table) {
  const NestProblem p = two_parts();
  const NestPlacements at = {NestPlacement{0, 10, 10, 0}, NestPlacement{3, 40, 50, 0}, std::nullopt,
                             NestPlacement{0, 13, 14, 1}};
  EXPECT_EQ(placed_indices_on_sheet(at, 0, 0), (U64s{0, 1}));
  EXPECT_EQ(placed_indices_on_sheet(at, 10, 1), (U64s{13}));

  // Neighbours of copy 0: only copies of the other part on its sheet.
  const auto near = neighbour_distances(at, 0, p, 0);
  ASSERT_EQ(near.size(), 1u);
  EXPECT_EQ(near[0].payload, 1u);
  EXPECT_DOUBLE_EQ(near[0].key, 50.0);

  // Reaches: the larger of left and bottom reach, plus 1e9 per sheet.
  const auto reaches = placed_reaches(at, 0, p);
  ASSERT_EQ(reaches.size(), 3u);
  EXPECT_DOUBLE_EQ(reaches[0].reach, 15.0);
  EXPECT_EQ(reaches[2].instance, 3u);
  EXPECT_GT(reaches[2].reach, 1e9);

  EXPECT_EQ(choice_slots(2, 5), (std::vector<std::optional<std::uint64_t>>{2, 3, 4}));
  EXPECT_TRUE(choice_slots(5, 5).empty());
  const U64s counts = {3, 5, 5};
  EXPECT_EQ(index_of_largest(counts, 1, 3, 3, 0), (std::pair<std::uint64_t, std::uint64_t>{5, 2}));

  // Part 1 has right angles {0, 2, 3} (0, 90, 180); a copy placed at 45
  // opens every orientation; all copies unplaced keep the right angles.
  const NestPlacements turned = {std::nullopt, NestPlacement{1, 40, 50, 0}, std::nullopt, std::nullopt};
  EXPECT_EQ(greedy_turn_candidates(p, turned, 1, 2), (std::vector<U64s>{{0, 1, 2, 3}}));
  EXPECT_EQ(greedy_turn_candidates(p, NestPlacements(4), 0, 2), (std::vector<U64s>{{0}, {0, 2, 3}}));
}

}  // namespace

// The final improvement pass over small layouts laid down with place_one.
namespace {

using torvane::base::Xoshiro256pp;

NestPart square_part(double side) {
  const double h = side / 2;
  return prepare_nest_part(Ring{{-h, -h}, {h, -h}, {h, h}, {-h, h}}, std::vector<double>{0, 90}, side * side);
}

// Places the instances in the listed order, each on its listed sheet
// (none: left unplaced), by place_one with every orientation.
NestSolution laid_out(const NestProblem& p, const std::vector<std::pair<std::uint64_t, std::uint32_t>>& order,
                      double cross_limit) {
  std::vector<PlacerCache> caches(p.sheet_limit);
  NestPlacements at(p.instance_part.size());
  for (const auto& [i, sheet] : order) {
    const std::uint64_t part = p.instance_part[i];
    U64s all;
    for (std::uint64_t o = 0; o < p.parts[part].orientations.size(); ++o) all.push_back(o);
    const auto r = place_one(caches[sheet], p, sheet, part, all, cross_limit, false);
    if (!r) continue;
    commit_placement(caches[sheet], p, part, r->orientation, r->x, r->y);
    at[i] = NestPlacement{r->orientation, r->x, r->y, sheet};
  }
  const LayoutScore s = score_nest_placements(p, at);
  return {at, s};
}

// A stop test that counts its calls and answers true from call `fire` on.
struct CountingStop {
  int calls = 0;
  int fire = 1 << 30;
  GreedyStopTest test() {
    return [this] { return ++calls >= fire; };
  }
};

TEST(PlaceGreedy, MovesEveryCopyOffTheLastSheet) {
  // A 50 square on sheet 0, two 20 squares on sheet 1 that fit beside it.
  const NestProblem p =
      new_nest_problem({{0, 0}, {100, 100}}, Gather::bottom_left, 2, {square_part(50), square_part(20)}, {0, 1, 1}, {});
  const NestSolution in = laid_out(p, {{0, 0}, {1, 1}, {2, 1}}, 100);
  ASSERT_EQ(in.score.sheets_used, 2u);
  const NestSolution out = place_greedy(p, in, 100, nullptr);
  EXPECT_EQ(out.score.sheets_used, 1u);
  for (const auto& at : out.placements) EXPECT_EQ(at.value().sheet, 0u);
  EXPECT_EQ(out.score, score_nest_placements(p, out.placements));
}

TEST(PlaceGreedy, StopsAndStageOrder) {
  // Sheet 0 holds three 50 squares; sheet 1 one more and two 20 squares.
  // Stage 1 moves the 50 square into the free quarter of sheet 0 (four stop
  // calls: the gate and one per copy), leaving the two 20 squares.
  const NestProblem p = new_nest_problem({{0, 0}, {101, 101}}, Gather::bottom_left, 2,
                                         {square_part(50), square_part(20)}, {0, 0, 0, 0, 1, 1}, {});
  const NestSolution in = laid_out(p, {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 1}}, 100);
  ASSERT_EQ(in.score.sheets_used, 2u);
  ASSERT_EQ(in.placements[3]->sheet, 1u);

  // A stop before anything returns the input: asked before stages 1 and 2
  // and before stage 3's first trial.
  CountingStop at_once{.fire = 1};
  EXPECT_EQ(place_greedy(p, in, 100, at_once.test()).placements, in.placements);
  EXPECT_EQ(at_once.calls, 3);

  // Stopped at stage 2's gate, or at its first trial: both give stage 1's
  // layout, and a stop inside stage 2 returns at once.
  CountingStop gate{.fire = 5}, trial{.fire = 6};
  const NestSolution after_gate = place_greedy(p, in, 100, gate.test());
  const NestSolution in_stage2 = place_greedy(p, in, 100, trial.test());
  EXPECT_EQ(trial.calls, 6);
  EXPECT_EQ(in_stage2.placements, after_gate.placements);
  EXPECT_EQ(in_stage2.placements[3]->sheet, 0u) << "stage 1 moved the large square";
  EXPECT_EQ(in_stage2.placements[4]->sheet, 1u);
  EXPECT_TRUE(score_better(in_stage2.score, in.score));

  // Unstopped: the corner gather tries 2 orders × its cross limits in stage
  // 2; the result is no worse than stage 1's.
  CountingStop never;
  const NestSolution full = place_greedy(p, in, 100, never.test());
  EXPECT_FALSE(score_better(after_gate.score, full.score));
  EXPECT_GE(never.calls, 5 + 2 * 2);
}

TEST(PlaceGreedy, EdgeGathersSkipTheRepackAndSameParts) {
  // Four 50 squares fill sheet 0 (101 mm: place_one's 0.0001 mm nudges) and two sit on sheet 1, all copies of one
  // part, laid exactly where place_one puts them: stage 1 moves nothing,
  // stage 3 keeps nothing and tries no pairs (one part only), so the stop
  // calls are 1 + 2 for stage 1 and 6 singles, plus stage 2's gate and its
  // 2 × |C| trials, each asked before it and before each of its 2 copies,
  // for a corner gather only.
  for (const Gather g : {Gather::bottom, Gather::left, Gather::bottom_left, Gather::top_right}) {
    const NestProblem p =
        new_nest_problem({{0, 0}, {101, 101}}, g, 2, {square_part(50)}, U64s(6, 0), {});
    const NestSolution in = laid_out(p, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}, {5, 1}}, 101);
    ASSERT_EQ(in.score.sheets_used, 2u);
    CountingStop never;
    const NestSolution out = place_greedy(p, in, 101, never.test());
    EXPECT_EQ(out.placements, in.placements) << static_cast<int>(g);
    const bool corner = g != Gather::bottom && g != Gather::left;
    const int repack = corner ? 1 + 2 * static_cast<int>(repack_cross_limits(5000, 50, 101).size()) * (1 + 2) : 0;
    EXPECT_EQ(never.calls, 3 + 6 + repack) << static_cast<int>(g);
  }
}

TEST(PlaceGreedy, RepackCrossLimitsAndRepositioning) {
  const std::vector<double> c = repack_cross_limits(8500, 0, 150);
  ASSERT_EQ(c.size(), 3u);
  EXPECT_DOUBLE_EQ(c[0], 100.0);
  EXPECT_NEAR(c[1], 119.02, 0.01);
  EXPECT_DOUBLE_EQ(c[2], 150.0);
  EXPECT_EQ(repack_cross_limits(8500, 120, 125), (std::vector<double>{120}));

  // A copy moved onto exactly its old place is not kept; one left far from
  // the corner comes back.
  const NestProblem p = new_nest_problem({{0, 0}, {100, 100}}, Gather::bottom_left, 1,
                                         {square_part(50), square_part(20)}, {0, 1}, {});
  NestSolution s = laid_out(p, {{0, 0}, {1, 0}}, 100);
  const U64s second = {1};
  EXPECT_FALSE(reposition_items(p, s, second, 100));
  NestSolution far = s;
  far.placements[1] = NestPlacement{0, 80, 80, 0};
  far.score = score_nest_placements(p, far.placements);
  EXPECT_TRUE(reposition_items(p, far, second, 100));
  EXPECT_EQ(far.placements, s.placements);
  EXPECT_EQ(far.score, s.score);
  far.placements[0].reset();
  EXPECT_FALSE(reposition_items(p, far, U64s{0, 1}, 100)) << "the first item must be placed";
}

TEST(PlaceGreedy, NeverWorseOnRandomLayouts) {
  Xoshiro256pp rng(61);
  const Ring tri = {{-12, -8}, {12, -8}, {-12, 8}};
  const Ring ell = {{-10, -10}, {10, -10}, {10, -2}, {-2, -2}, {-2, 10}, {-10, 10}};
  const std::vector<double> quarter = {0, 90, 180, 270}, eighth = {0, 45, 90, 135, 180, 225, 270, 315};
  for (int round = 0; round < 50; ++round) {
    std::vector<NestPart> parts = {prepare_nest_part(tri, rng.below(2) ? quarter : eighth, 192),
                                   prepare_nest_part(ell, quarter, 256), square_part(10 + 20 * rng.unit_f64())};
    const std::uint64_t n = 4 + rng.below(8);
    U64s instance_part;
    for (std::uint64_t i = 0; i < n; ++i) instance_part.push_back(rng.below(parts.size()));
    const Gather g = static_cast<Gather>(rng.below(6));
    const NestProblem p = new_nest_problem({{0, 0}, {90, 60}}, g, 3, parts, instance_part, {});
    std::vector<std::pair<std::uint64_t, std::uint32_t>> order;
    std::uint32_t sheet = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
      if (rng.below(4) == 0 && sheet < 2) ++sheet;
      if (rng.below(8) != 0) order.push_back({i, sheet});
    }
    const double limit = 30 + 30 * rng.unit_f64();
    const NestSolution in = laid_out(p, order, limit);
    CountingStop budget{.fire = 1 + static_cast<int>(rng.below(120))};
    const NestSolution out = place_greedy(p, in, limit, budget.test());
    EXPECT_FALSE(score_better(in.score, out.score)) << round;
    EXPECT_EQ(out.score, score_nest_placements(p, out.placements)) << round;
    for (std::uint64_t i = 0; i < n; ++i) EXPECT_EQ(out.placements[i].has_value(), in.placements[i].has_value());
  }
}

}  // namespace
