// The selections of the final improvement pass.
#include <gtest/gtest.h>

#include "nest/greedy.hpp"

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
