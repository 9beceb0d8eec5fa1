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

namespace {
using torvane::base::total_cmp;
using torvane::base::total_less;
using torvane::base::TotalLess;

TEST(TotalOrder, SpecialValuesInOrder) {
  const double inf = std::numeric_limits<double>::infinity();
  const double neg_nan = std::bit_cast<double>(0xFFF8'0000'0000'0000ull);
  const double pos_nan = std::bit_cast<double>(0x7FF8'0000'0000'0000ull);
  const std::vector<double> ascending = {neg_nan, -inf, -1e300, -1.0, -5e-324, -0.0,
                                         0.0,     5e-324, 1.0,  1e300, inf,     pos_nan};
  for (std::size_t i = 0; i < ascending.size(); ++i)
    for (std::size_t j = 0; j < ascending.size(); ++j)
      EXPECT_EQ(total_cmp(ascending[i], ascending[j]), i <=> j) << i << " " << j;
  EXPECT_TRUE(total_less(-0.0f, 0.0f));
  EXPECT_TRUE(total_less(-std::numeric_limits<float>::infinity(), -1.0f));
  EXPECT_TRUE(total_less(std::numeric_limits<float>::infinity(), std::nanf("")));
  EXPECT_EQ(total_cmp(1.0, 1.0), std::strong_ordering::equal);
}

TEST(TotalOrder, SortsMixedValuesDeterministically) {
  std::vector<double> v = {std::nan(""), 0.0, -0.0, 3.0, -std::nan(""), 0.0, -0.0, 1e-310};
  std::sort(v.begin(), v.end(), TotalLess{});
  ASSERT_TRUE(std::signbit(v[0]) && std::isnan(v[0]));
  EXPECT_TRUE(std::signbit(v[1]) && v[1] == 0);
  EXPECT_TRUE(std::signbit(v[2]) && v[2] == 0);
  EXPECT_TRUE(!std::signbit(v[3]) && v[3] == 0);
  EXPECT_EQ(v[5], 1e-310);
  EXPECT_EQ(v[6], 3.0);
  EXPECT_TRUE(std::isnan(v[7]) && !std::signbit(v[7]));
}

}  // namespace
