// The total order of floats: the order of the special values, and that it is
// a strict weak order std::sort can use on lists full of NaNs and zeros.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "base/order.hpp"
#include "base/random.hpp"

namespace {
using torvane::base::total_cmp;
using torvane::base::total_less;
using torvane::base::TotalLess;

// Every pair from one ascending list is compared, so a single list checks smaller, equal and
// greater answers together. The float cases after the loops cover the narrower type.
TEST(TotalOrder, SpecialValuesInOrder) {
  const double inf = std::numeric_limits<double>::infinity();
  // The two bit patterns differ only in the top bit, the sign, so the NaNs must land at opposite
  // ends of the order.
  const double neg_nan = std::bit_cast<double>(0xFFF8'0000'0000'0000ull);
  const double pos_nan = std::bit_cast<double>(0x7FF8'0000'0000'0000ull);
  // 5e-324 is the smallest positive double. With its negative it sits right beside the two zeros,
  // so the list has no room for an error around zero.
  const std::vector<double> ascending = {neg_nan, -inf, -1e300, -1.0, -5e-324, -0.0,
                                         0.0,     5e-324, 1.0,  1e300, inf,     pos_nan};
  // The position in the list is the expected rank. For i = 5 and j = 6 the values are -0.0 and
  // 0.0, which == calls equal, yet the answer must be less; for i == j it must be equal, NaNs
  // included.
  for (std::size_t i = 0; i < ascending.size(); ++i)
    for (std::size_t j = 0; j < ascending.size(); ++j)
      EXPECT_EQ(total_cmp(ascending[i], ascending[j]), i <=> j) << i << " " << j;
  EXPECT_TRUE(total_less(-0.0f, 0.0f));
  EXPECT_TRUE(total_less(-std::numeric_limits<float>::infinity(), -1.0f));
  EXPECT_TRUE(total_less(std::numeric_limits<float>::infinity(), std::nanf("")));
  EXPECT_EQ(total_cmp(1.0, 1.0), std::strong_ordering::equal);
}

TEST(TotalOrder, SortsMixedValuesDeterministically) {
  // The expected result is the negative NaN, two -0.0, two 0.0, 1e-310, 3.0 and the positive NaN.
  // With plain < the NaNs would break the strict weak order that std::sort requires.
  std::vector<double> v = {std::nan(""), 0.0, -0.0, 3.0, -std::nan(""), 0.0, -0.0, 1e-310};
  std::sort(v.begin(), v.end(), TotalLess{});
  // A NaN is unequal even to itself, so it is recognised by isnan and its sign bit instead of by
  // EXPECT_EQ.
  ASSERT_TRUE(std::signbit(v[0]) && std::isnan(v[0]));
  // -0.0 == 0.0 holds, so only the sign bit shows which zero stands here.
  EXPECT_TRUE(std::signbit(v[1]) && v[1] == 0);
  EXPECT_TRUE(std::signbit(v[2]) && v[2] == 0);
  EXPECT_TRUE(!std::signbit(v[3]) && v[3] == 0);
  EXPECT_EQ(v[5], 1e-310);
  EXPECT_EQ(v[6], 3.0);
  EXPECT_TRUE(std::isnan(v[7]) && !std::signbit(v[7]));
}

// Keyed elements whose index shows whether equal keys kept their order.
struct Keyed {
  int key;
  int index;
};

// The sizes sit on and around powers of two, such as 15, 16 and 17, where the leftover part of a
// merge is shortest or longest. std::stable_sort gives the one correct answer, since stability
// fixes the place of every element.
TEST(StableMergeSort, MatchesStdStableSortAcrossRunSizes) {
  torvane::base::Xoshiro256pp rng(7);
  for (std::size_t n : {0u, 1u, 2u, 15u, 16u, 17u, 31u, 33u, 64u, 100u, 1000u, 4099u}) {
    std::vector<Keyed> list;
    // Only the keys 0 to 6 occur, so any list of 8 or more elements must hold equal keys. The
    // fixed seed gives the same lists on every run.
    for (std::size_t i = 0; i < n; ++i) list.push_back({static_cast<int>(rng.next_u64() % 7), static_cast<int>(i)});
    std::vector<Keyed> want = list;
    auto by_key = [](const Keyed& a, const Keyed& b) { return a.key < b.key; };
    std::stable_sort(want.begin(), want.end(), by_key);
    torvane::base::stable_merge_sort(list, by_key);
    ASSERT_EQ(list.size(), want.size());
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_EQ(list[i].key, want[i].key) << n << " " << i;
      // A sort that swapped equal keys would pass the key check above and fail only here.
      EXPECT_EQ(list[i].index, want[i].index) << n << " " << i;
    }
  }
}

TEST(StableMergeSort, AnyComparatorGivesAPermutation) {
  // A comparator that answers at random is neither transitive nor
  // antisymmetric; the sort must still end with every element once.
  torvane::base::Xoshiro256pp rng(11);
  for (std::size_t n : {5u, 16u, 17u, 200u, 3000u}) {
    std::vector<int> list(n);
    for (std::size_t i = 0; i < n; ++i) list[i] = static_cast<int>(i);
    // The answer is the low bit of a fresh draw and ignores both arguments, so asking twice about
    // the same pair may give two answers.
    torvane::base::stable_merge_sort(list, [&](int, int) { return (rng.next_u64() & 1) != 0; });
    // The elements start as 0 to n - 1, each once. After an ordinary sort of a copy, slot i must
    // hold i; a lost or doubled element shifts some slot.
    std::vector<int> seen = list;
    std::sort(seen.begin(), seen.end());
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(seen[i], static_cast<int>(i)) << n;
  }
}

TEST(PlainFloatSorts, LevelsSortIsStableUnderItsComparatorAndTotalByDefault) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The whole parts are 1, 0, NaN, 1, -0, 0 and 0. Adding 0.0 turns -0 into 0; without it
  // total_less would put -0.0 on a level of its own ahead of 0.5. Level 0 thus keeps 0.5, -0.0,
  // 0.7, 0.0, then come 1.2, 1.1 and the NaN.
  std::vector<double> v = {1.2, 0.5, nan, 1.1, -0.0, 0.7, 0.0};
  // Ordered by whole part only: values of one level keep their input order.
  torvane::base::stable_sort_f64_levels(v, [](double a, double b) { return total_less(std::floor(a) + 0.0, std::floor(b) + 0.0); });
  ASSERT_EQ(v.size(), 7u);
  EXPECT_EQ(v[0], 0.5);
  EXPECT_TRUE(std::signbit(v[1]));
  EXPECT_EQ(v[2], 0.7);
  EXPECT_FALSE(std::signbit(v[3]));
  EXPECT_EQ(v[4], 1.2);
  EXPECT_EQ(v[5], 1.1);
  EXPECT_TRUE(std::isnan(v[6]));

  // Without a comparator the total order applies, so the two zeros are no longer equal and -0.0
  // must move ahead of 0.0.
  std::vector<double> w = {nan, 2.0, -nan, 0.0, -0.0};
  torvane::base::stable_sort_f64_levels(w);
  EXPECT_TRUE(std::isnan(w[0]) && std::signbit(w[0]));
  EXPECT_TRUE(w[1] == 0.0 && std::signbit(w[1]));
  EXPECT_TRUE(w[2] == 0.0 && !std::signbit(w[2]));
  EXPECT_EQ(w[3], 2.0);
  EXPECT_TRUE(std::isnan(w[4]) && !std::signbit(w[4]));
}

TEST(PlainFloatSorts, TailSortsFromAnyStartKeepEqualKeysInOrder) {
  using torvane::base::F64Pair;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each payload is the pair's input position, so the payloads read after the sort show both the
  // key order and how ties were settled.
  std::vector<F64Pair> pairs = {{3.0, 0}, {1.0, 1}, {nan, 2}, {1.0, 3}, {-0.0, 4}, {0.0, 5}, {3.0, 6}};
  // A head of one element is sorted by itself, so start 1 sorts the whole list.
  torvane::base::sort_tail_by_f64_pair(pairs, 1);
  std::vector<std::uint64_t> order;
  for (const F64Pair& p : pairs) order.push_back(p.payload);
  EXPECT_EQ(order, (std::vector<std::uint64_t>{4, 5, 1, 3, 0, 6, 2}));

  // From a later start the head is taken as sorted and the tail merged in.
  std::vector<F64Pair> tail = {{1.0, 0}, {2.0, 1}, {5.0, 2}, {2.0, 3}, {0.5, 4}, {5.0, 5}};
  // The head has the keys 1, 2, 5 and the tail 2, 0.5, 5. On equal keys the head's pair comes
  // first: payload 1 before 3 for key 2, and 2 before 5 for key 5.
  torvane::base::sort_tail_by_f64_pair(tail, 3);
  order.clear();
  for (const F64Pair& p : tail) order.push_back(p.payload);
  EXPECT_EQ(order, (std::vector<std::uint64_t>{4, 0, 1, 3, 2, 5}));

  std::vector<double> v = {2.0, 9.0, 4.0, -1.0, 4.0};
  torvane::base::sort_tail_by_f64(v, 2);  // the head {2, 9} is taken as sorted
  EXPECT_EQ(v, (std::vector<double>{-1.0, 2.0, 4.0, 4.0, 9.0}));
  std::vector<double> all = {5.0, nan, -0.0, 0.0, -3.0};
  torvane::base::sort_tail_by_f64(all, 1);
  EXPECT_EQ(all[0], -3.0);
  EXPECT_TRUE(std::signbit(all[1]) && !std::signbit(all[2]));
  EXPECT_EQ(all[3], 5.0);
  EXPECT_TRUE(std::isnan(all[4]));
}

TEST(PlainFloatSorts, UnstableU64SortsAscending) {
  // The two values with the top bit set would sort before 0 if they were compared as signed
  // numbers.
  std::vector<std::uint64_t> v = {5, ~0ull, 0, 5, 1ull << 63};
  torvane::base::sort_unstable_u64(v);
  EXPECT_EQ(v, (std::vector<std::uint64_t>{0, 5, 5, 1ull << 63, ~0ull}));
}

}  // namespace
