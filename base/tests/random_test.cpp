/*
 * Checks the Xoshiro256pp generator, first its raw 64-bit outputs against fixed values, then the
 * bounded, real, normal, shuffled and yes-or-no draws built on it. The seeds are fixed, so the
 * statistical checks give the same result on every run, and their tolerances are several standard
 * deviations wide. To see how a result comes from a raw draw, some tests copy the generator, draw
 * from the copy, and compare both states afterwards.
 */
#include "base/random.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <vector>

namespace torvane::base {
namespace {

// Made by tools/xoshiro_reference.py from the published definitions.
TEST(Random, MatchesTheReferenceOutputs) {
  struct Case {
    std::uint64_t seed;
    // The four state words right after seeding, before any draw.
    std::array<std::uint64_t, 4> splitmix;
    std::array<std::uint64_t, 8> outputs;
  };
  // SplitMix64 adds the second seed to its own state at each step, so that seed starts one step
  // ahead of seed 0. Its first three words are therefore the last three of the case before.
  const Case cases[] = {
      {0,
       {0xe220a8397b1dcdaf, 0x6e789e6aa1b965f4, 0x06c45d188009454f, 0xf88bb8a8724c81ec},
       {0x53175d61490b23df, 0x61da6f3dc380d507, 0x5c0fdf91ec9a7bfc, 0x02eebf8c3bbe5e1a, 0x7eca04ebaf4a5eea,
        0x0543c37757f08d9a, 0xdb7490c75ab5026e, 0xd87343e6464bc959}},
      {0x9E3779B97F4A7C15,
       {0x6e789e6aa1b965f4, 0x06c45d188009454f, 0xf88bb8a8724c81ec, 0x1b39896a51a8749b},
       {0x58f24f57e97e3f07, 0x5f9a9d6f9a653406, 0x6534ee33d1fd29d7, 0x2e89656c364e9184, 0xf3f9cb7e6c53ebbb,
        0x69e9c62bd0cff7bc, 0xc1fb792c96d6d61c, 0x9a03ca445c7289c7}},
  };
  for (const auto& c : cases) {
    Xoshiro256pp g(c.seed);
    // The state is read before the first draw, since next_u64 changes it.
    EXPECT_EQ(g.state(), c.splitmix) << c.seed;
    for (std::uint64_t want : c.outputs) EXPECT_EQ(g.next_u64(), want) << c.seed;
  }
}

TEST(Random, BelowIsInRangeAndUnbiased) {
  Xoshiro256pp g(7);
  // No number is below 0, so a bound of 0 is a special case that answers 0.
  EXPECT_EQ(g.below(0), 0u);
  EXPECT_EQ(g.below(1), 0u);
  // Six outcomes over 60000 draws: each count within 5 standard deviations.
  std::array<int, 6> counts{};
  for (int i = 0; i < 60000; ++i) {
    auto v = g.below(6);
    ASSERT_LT(v, 6u);
    ++counts[v];
  }
  // The mean is 60000 / 6 = 10000 and one standard deviation about 91, so a count may be off by
  // about 456.
  for (int n : counts) EXPECT_NEAR(n, 10000, 5 * std::sqrt(60000 * (1.0 / 6) * (5.0 / 6)));
  // A bound just above 2^63 rejects about half the raw draws; results stay below it.
  const std::uint64_t big = (1ull << 63) + 1;
  for (int i = 0; i < 1000; ++i) ASSERT_LT(g.below(big), big);
}

TEST(Random, UniformFloatsStayInTheHalfOpenRange) {
  Xoshiro256pp g(42);
  double sum = 0;
  for (int i = 0; i < 100000; ++i) {
    const float x = g.uniform_f32(-2.5f, 4.0f);
    ASSERT_GE(x, -2.5f);
    ASSERT_LT(x, 4.0f);
    sum += x;
    const double u = g.unit_f64();
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
  }
  // The middle of -2.5 and 4 is 0.75. The mean of 100000 draws has a standard deviation near
  // 0.006, so 0.03 is about five of them.
  EXPECT_NEAR(sum / 100000, 0.75, 0.03);
  // A range one float wide gives its lower end; an empty range makes no draw.
  const float lo = 1.0f, hi = std::nextafter(1.0f, 2.0f);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(g.uniform_f32(lo, hi), lo);
  const auto before = g.state();
  EXPECT_EQ(g.uniform_f32(3.0f, 3.0f), 3.0f);
  EXPECT_EQ(g.state(), before);
  // The width of this range, twice the largest float, overflows to infinity in float arithmetic,
  // so a plain lo + u * (hi - lo) in floats would fail the isfinite check.
  const float max = std::numeric_limits<float>::max();
  int positive = 0;
  for (int i = 0; i < 1000; ++i) {
    const float x = g.uniform_f32(-max, max);
    ASSERT_TRUE(std::isfinite(x));
    ASSERT_LT(x, max);
    positive += x > 0;
  }
  // Half of the 1000 draws should be positive; one standard deviation is about 16.
  EXPECT_NEAR(positive, 500, 80);
}

TEST(Random, StandardNormalHasMeanZeroAndUnitSpread) {
  Xoshiro256pp g(1);
  double sum = 0, squares = 0;
  const int n = 200000;
  for (int i = 0; i < n; ++i) {
    const double z = g.standard_normal();
    ASSERT_TRUE(std::isfinite(z));
    sum += z;
    squares += z * z;
  }
  EXPECT_NEAR(sum / n, 0.0, 0.01);
  // With a mean near 0, the mean square is the variance. Its own standard deviation here is about
  // 0.003.
  EXPECT_NEAR(squares / n, 1.0, 0.02);
}

TEST(Random, ShuffleIsAUniformPermutation) {
  Xoshiro256pp g(3);
  std::map<std::vector<int>, int> seen;
  for (int i = 0; i < 24000; ++i) {
    // Each round starts again from the same order, so v after the shuffle is the permutation
    // itself.
    std::vector<int> v = {0, 1, 2, 3};
    g.shuffle(std::span(v));
    ++seen[v];
  }
  // Four elements have 24 orders. An order that never came up has no map entry, and the loop below
  // would miss it without this check.
  ASSERT_EQ(seen.size(), 24u);
  for (const auto& [perm, n] : seen) EXPECT_NEAR(n, 1000, 5 * std::sqrt(1000.0)) << perm[0] << perm[1] << perm[2] << perm[3];

  std::vector<int> one = {5};
  g.shuffle(std::span(one));
  EXPECT_EQ(one, std::vector<int>{5});
  for (int i = 0; i < 100; ++i) EXPECT_LT(g.choose_index(3), 3u);
}

TEST(Random, ChanceComparesOneDrawWithTheSaturatedBound) {
  EXPECT_EQ(Xoshiro256pp::chance_bound(0.0), 0u);
  EXPECT_EQ(Xoshiro256pp::chance_bound(-0.5), 0u);
  EXPECT_EQ(Xoshiro256pp::chance_bound(std::numeric_limits<double>::quiet_NaN()), 0u);
  // The bound is p times 2^64, so 0.5 gives 2^63. For 1.0 the product no longer fits in 64 bits
  // and the bound stops at the largest value.
  EXPECT_EQ(Xoshiro256pp::chance_bound(0.5), 1ull << 63);
  EXPECT_EQ(Xoshiro256pp::chance_bound(1.0), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(Xoshiro256pp::chance_bound(7.0), std::numeric_limits<std::uint64_t>::max());

  Xoshiro256pp g(11);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  int fired = 0;
  for (int i = 0; i < 20000; ++i) {
    // Each call makes exactly one draw, and answers from that draw.
    Xoshiro256pp copy = g;
    const std::uint64_t x = copy.next_u64();
    // The four probabilities take turns, so 0.25 is used in 5000 of the 20000 rounds.
    const double p = (i % 4 == 0) ? 0.0 : (i % 4 == 1) ? nan : (i % 4 == 2) ? 1.0 : 0.25;
    const bool got = g.chance(p);
    // Even a certain answer, as for 0.0 or NaN, uses up one draw, so the later draws do not depend
    // on p.
    EXPECT_EQ(g.state(), copy.state());
    if (p == 0.0 || std::isnan(p)) {
      EXPECT_FALSE(got);
    }
    if (p == 1.0) {
      // The draw must be less than the bound, so with p = 1 the largest 64-bit value still answers
      // false.
      EXPECT_EQ(got, x != std::numeric_limits<std::uint64_t>::max());
    }
    if (p == 0.25) {
      EXPECT_EQ(got, x < (1ull << 62));
      fired += got;
    }
  }
  // 5000 * 0.25 = 1250 expected hits, with a margin of about 153.
  EXPECT_NEAR(fired, 1250, 5 * std::sqrt(5000 * 0.25 * 0.75));
}

TEST(Random, InclusiveGivesBothEndsAndNothingOutside) {
  Xoshiro256pp g(5);
  std::array<int, 4> counts{};
  for (int i = 0; i < 4000; ++i) {
    const std::uint64_t v = g.inclusive(3, 6);
    ASSERT_GE(v, 3u);
    ASSERT_LE(v, 6u);
    ++counts[v - 3];
  }
  // Four values share 4000 draws, about 1000 each, so a missing or rare end would fall below 800.
  for (int n : counts) EXPECT_GT(n, 800);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(g.inclusive(9, 9), 9u);
  for (int i = 0; i < 1000; ++i) ASSERT_LT(g.percent(), 100u);
}

TEST(Random, Unit52IsTheTop52BitsOfOneDraw) {
  Xoshiro256pp g(99);
  for (int i = 0; i < 1000; ++i) {
    Xoshiro256pp copy = g;
    const std::uint64_t x = copy.next_u64();
    const double u = g.unit52();
    // The shift leaves a whole number below 2^52, which a double holds exactly, so equality can be
    // tested. The largest result is 1 - 2^-52.
    EXPECT_EQ(u, static_cast<double>(x >> 12) * 0x1.0p-52);
    EXPECT_EQ(g.state(), copy.state());
    ASSERT_LT(u, 1.0);
  }
}

TEST(Random, SameSeedSameDraws) {
  Xoshiro256pp a(123456789), b(123456789), c(123456790);
  bool differs = false;
  for (int i = 0; i < 100; ++i) {
    const auto x = a.next_u64();
    EXPECT_EQ(x, b.next_u64());
    // One differing draw in 100 is enough to tell the neighbouring seeds apart.
    differs |= x != c.next_u64();
  }
  EXPECT_TRUE(differs);
}

}  // namespace
}  // namespace torvane::base
