/*
 * Checks the two box indexes, one built once from a list and one edited in place, against
 * hand-worked answers and against a plain scan over the same boxes. Both sides use closed
 * intervals, so boxes that share just an edge or a corner count as meeting. The random tests draw
 * from fixed seeds, which makes a failure repeatable. Results are sorted before comparison, so the
 * order in which an index reports its hits is left open.
 */
#include "kernel/box_index.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>

namespace torvane::kernel {
namespace {

std::vector<std::uint32_t> found(const BoxIndex& index, Rect box) {
  std::vector<std::uint32_t> out;
  index.query(box, out);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(BoxIndex, TouchingCountsAndNonFiniteBoxesAreSkipped) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<BoxEntry> entries{
      {{{0, 0}, {1, 1}}, 7},
      {{{1, 0}, {2, 1}}, 8},      // shares an edge with 7
      {{{5, 5}, {6, 6}}, 9},
      {{{nan, 0}, {1, 1}}, 10},
      {{{0, 0}, {inf, 1}}, 11},
  };
  const BoxIndex index(entries);
  EXPECT_EQ(index.size(), 3u);
  EXPECT_EQ(found(index, {{1, 1}, {1, 1}}), (std::vector<std::uint32_t>{7, 8}));  // corner point
  // The query's corner (2,1) touches box 8 and its corner (5,5) touches box 9, while box 7 ends at
  // x = 1, short of 2.
  EXPECT_EQ(found(index, {{2, 1}, {5, 5}}), (std::vector<std::uint32_t>{8, 9}));
  EXPECT_EQ(found(index, {{3, 3}, {4, 4}}), (std::vector<std::uint32_t>{}));
  EXPECT_TRUE(index.any_meets({{6, 6}, {7, 7}}));
  EXPECT_FALSE(index.any_meets({{6.01, 6}, {7, 7}}));
  int seen = 0;
  // The callback returns false at its second hit, which must stop the walk and make visit return
  // false. Three stored boxes meet the query, so seen would be 3 if the walk went on.
  EXPECT_FALSE(index.visit({{-10, -10}, {10, 10}}, [&](std::uint32_t) { return ++seen < 2; }));
  EXPECT_EQ(seen, 2);
  EXPECT_TRUE(BoxIndex().empty());
  EXPECT_EQ(found(BoxIndex(), {{0, 0}, {1, 1}}), (std::vector<std::uint32_t>{}));
}

TEST(BoxIndex, AgreesWithBruteForce) {
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> u(0, 1000);
  std::uniform_real_distribution<double> s(0, 30);
  std::vector<BoxEntry> entries;
  for (std::uint32_t i = 0; i < 5000; ++i) {
    const double x = u(rng), y = u(rng);
    entries.push_back({{{x, y}, {x + s(rng), y + s(rng)}}, i});
  }
  const BoxIndex index(entries);
  for (int q = 0; q < 200; ++q) {
    const double x = u(rng), y = u(rng);
    const Rect box{{x, y}, {x + s(rng) * 3, y + s(rng) * 3}};
    std::vector<std::uint32_t> want;
    for (const BoxEntry& e : entries) {
      if (e.box.min.x <= box.max.x && box.min.x <= e.box.max.x && e.box.min.y <= box.max.y &&
          box.min.y <= e.box.max.y) {
        want.push_back(e.value);
      }
    }
    // The values were pushed in increasing order, so want is already sorted and can be compared
    // directly.
    EXPECT_EQ(found(index, box), want);
  }
}

// Inserts and removals interleaved with queries, against a plain list; touching
// boxes count, a removal takes one equal entry, non-finite boxes are never stored.
TEST(MutableBoxIndex, AgreesWithBruteForceUnderEdits) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> u(0, 100);
  std::uniform_real_distribution<double> s(0, 10);
  MutableBoxIndex index;
  std::vector<BoxEntry> live;
  index.insert({{{std::numeric_limits<double>::quiet_NaN(), 0}, {1, 1}}, 99});
  EXPECT_EQ(index.size(), 0u);
  for (std::uint32_t step = 0; step < 3000; ++step) {
    // About two steps in three insert, so the list tends to grow while removals keep happening.
    if (live.empty() || rng() % 3 != 0) {
      const double x = u(rng), y = u(rng);
      live.push_back({{{x, y}, {x + s(rng), y + s(rng)}}, step});
      index.insert(live.back());
    } else {
      const std::size_t k = rng() % live.size();
      EXPECT_TRUE(index.remove(live[k]));
      // Each entry carries its own step number as value, so no equal entry is left for a second
      // removal to find.
      EXPECT_FALSE(index.remove(live[k]));
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(k));
    }
    if (step % 10 != 0) continue;
    const BoxEntry& probe = live[rng() % live.size()];
    // The query's min corner is the probe's max corner, so the two boxes share just that point.
    const Rect box{probe.box.max, {probe.box.max.x + s(rng), probe.box.max.y + s(rng)}};  // touches probe
    std::vector<std::uint32_t> want, got;
    for (const BoxEntry& e : live)
      if (e.box.min.x <= box.max.x && box.min.x <= e.box.max.x && e.box.min.y <= box.max.y &&
          box.min.y <= e.box.max.y)
        want.push_back(e.value);
    index.visit(box, [&](std::uint32_t v) {
      got.push_back(v);
      return true;
    });
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    ASSERT_EQ(got, want);
    ASSERT_NE(std::find(got.begin(), got.end(), probe.value), got.end());
  }
  EXPECT_EQ(index.size(), live.size());
}

}  // namespace
}  // namespace torvane::kernel
