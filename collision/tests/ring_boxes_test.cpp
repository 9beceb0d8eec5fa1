#include "collision/ring_boxes.hpp"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "base/random.hpp"

namespace torvane::collision::inner {
namespace {

RingBox random_box(base::Xoshiro256pp& rng, float extent) {
  const float x = float(rng.unit_f64() * 100), y = float(rng.unit_f64() * 100);
  return {x, y, x + float(rng.unit_f64() * extent), y + float(rng.unit_f64() * extent)};
}

RingBox unite(RingBox a, const RingBox& b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// Every edge still in whose box (grown or not) meets the query comes out,
// each once, in ascending order, none below `from`, and no edge that left;
// removals empty whole buckets too (their ancestors shrink), and an edge
// that left comes back with its new box when it grows.
TEST(RingBoxes, VisitsEveryEdgeWhoseBoxMeetsTheQuery) {
  base::Xoshiro256pp rng(3);
  for (std::size_t n : {1u, 7u, 8u, 9u, 100u, 1000u}) {
    std::vector<RingBox> boxes(n);
    for (RingBox& b : boxes) b = random_box(rng, 3);
    RingBoxes index(n, [&](std::uint32_t v) { return boxes[v]; });
    std::vector<bool> in(n, true);
    for (int round = 0; round < 400; ++round) {
      const auto v = static_cast<std::uint32_t>(rng.below(n));
      if (rng.below(2) == 0) {
        // A run of neighbours leaves, often a whole bucket.
        for (std::uint32_t k = v; k < n && k < v + 1 + rng.below(12); ++k) {
          index.remove(k);
          in[k] = false;
        }
      } else {
        const RingBox grown = random_box(rng, round % 10 == 0 ? 60 : 3);
        boxes[v] = in[v] ? unite(boxes[v], grown) : grown;
        in[v] = true;
        index.grow(v, grown);
      }
      const RingBox q = random_box(rng, 10);
      const auto from = static_cast<std::uint32_t>(rng.below(n / 2 + 1));
      std::vector<std::uint32_t> seen;
      index.visit(q, [&](std::uint32_t k) {
        seen.push_back(k);
        return true;
      }, from);
      for (std::size_t k = 1; k < seen.size(); ++k) ASSERT_LT(seen[k - 1], seen[k]);
      for (std::uint32_t k : seen) ASSERT_TRUE(in[k]) << "edge " << k << " of " << n << " left";
      std::size_t at = 0;
      for (std::uint32_t k = from; k < n; ++k) {
        if (!in[k] || !ring_boxes_meet(boxes[k], q)) continue;
        while (at < seen.size() && seen[at] < k) ++at;
        ASSERT_TRUE(at < seen.size() && seen[at] == k) << "edge " << k << " of " << n << " missed";
      }
      if (!seen.empty()) {
        ASSERT_GE(seen.front(), from);
      }
    }
  }
}

TEST(RingBoxes, StopsWhenAskedAndSkipsEmptyAndNotFinite) {
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<RingBox> boxes{{0, 0, 1, 1}, {0, 0, inf, 1}, {5, 5, 6, 6}};
  RingBoxes index(boxes.size(), [&](std::uint32_t v) { return boxes[v]; });
  int calls = 0;
  EXPECT_FALSE(index.visit({0, 0, 10, 10}, [&](std::uint32_t) { return ++calls < 2; }));
  EXPECT_EQ(calls, 2);
  // A box far from all: the root's box (from finite boxes only) refuses it.
  calls = 0;
  EXPECT_TRUE(index.visit({100, 100, 101, 101}, [&](std::uint32_t) { return ++calls, true; }));
  EXPECT_EQ(calls, 0);
  index.grow(0, {0, 0, inf, inf});  // not stored
  EXPECT_TRUE(index.visit({100, 100, 101, 101}, [&](std::uint32_t) { return ++calls, true; }));
  EXPECT_EQ(calls, 0);
  RingBoxes empty;
  EXPECT_TRUE(empty.visit({0, 0, 1, 1}, [](std::uint32_t) { return false; }));
}

}  // namespace
}  // namespace torvane::collision::inner
