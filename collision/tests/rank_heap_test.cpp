#include "collision/rank_heap.hpp"

#include <cstdint>
#include <set>
#include <utility>

#include <gtest/gtest.h>

#include "base/random.hpp"

namespace torvane::collision::inner {
namespace {

// Random puts, rank changes both ways and removals, held to an ordered set:
// the top is always the least rank, and a vertex is in exactly when the set
// holds it. Ranks name their vertex in the low bits, plainly and (as the
// Shrink run's) complemented.
TEST(RankHeap, KeepsTheLeastRankOnTopThroughChangesAndRemovals) {
  base::Xoshiro256pp rng(5);
  for (std::uint32_t mask : {0u, 0xFFFFFFFFu}) {
    for (std::uint32_t n : {1u, 2u, 5u, 17u, 300u}) {
      RankHeap heap(n, mask);
      std::set<std::pair<std::uint64_t, std::uint32_t>> want;
      std::vector<std::uint64_t> rank_of(n, 0);
      for (int step = 0; step < 4000; ++step) {
        const auto v = static_cast<std::uint32_t>(rng.below(n));
        if (rng.below(3) == 0) {
          heap.erase(v);
          want.erase({rank_of[v], v});
        } else {
          // Ranks unique as the simplification's are: the vertex in the low bits.
          const std::uint64_t r = (rng.below(50) << 32) | (v ^ mask);
          want.erase({rank_of[v], v});
          heap.set(r);
          rank_of[v] = r;
          want.insert({r, v});
        }
        ASSERT_EQ(heap.size(), want.size());
        ASSERT_EQ(heap.contains(v), want.count({rank_of[v], v}) == 1);
        if (!want.empty()) {
          ASSERT_EQ(heap.top(), want.begin()->second) << "step " << step << " of " << n;
          ASSERT_EQ(heap.top_rank(), want.begin()->first);
        }
      }
      while (!want.empty()) {
        ASSERT_EQ(heap.top(), want.begin()->second);
        heap.erase(heap.top());
        want.erase(want.begin());
      }
      EXPECT_TRUE(heap.empty());
    }
  }
}

}  // namespace
}  // namespace torvane::collision::inner
