// Float text: the fixed table of forms and an exhaustive-ish round trip over
// random bit patterns; fixed-decimal text; saturating casts.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "base/numbers.hpp"

namespace {
using torvane::base::fixed_text;
using torvane::base::float_text;
using torvane::base::saturating_cast;

TEST(FloatText, Forms) {
  struct Case {
    double x;
    const char* text;
  };
  // The cases sit on both sides of the switch in notation: 0.00001 and 9999999999999998.0, the
  // last double below 1e16, are plain, while 9.99e-6 and 1e16 take an exponent. Whole values get
  // ".0" only in the plain form. The range ends are here as well, 5e-324 being the smallest
  // subnormal.
  const Case cases[] = {
      {45, "45.0"},
      {0.3, "0.3"},
      {0.00001, "0.00001"},
      {1e16, "1e+16"},
      {2.5e-7, "2.5e-7"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {30, "30.0"},
      {0.1, "0.1"},
      {-1.5, "-1.5"},
      {123456.789, "123456.789"},
      {9999999999999998.0, "9999999999999998.0"},
      {1.5e16, "1.5e+16"},
      {0.000012345, "0.000012345"},
      {9.99e-6, "9.99e-6"},
      {1e300, "1e+300"},
      {-1.7976931348623157e308, "-1.7976931348623157e+308"},
      {5e-324, "5e-324"},
      {2.2250738585072014e-308, "2.2250738585072014e-308"},
      {std::nan(""), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(float_text(c.x), c.text) << c.text;
}

// A small splitmix64 keeps the test self-contained and fast.
std::uint64_t next(std::uint64_t& s) {
  // The state is advanced through the reference, so each call continues the sequence; unsigned
  // overflow wraps by definition.
  std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

TEST(FloatText, RoundTripsRandomBitPatterns) {
  // A fixed seed makes a failure repeat with the same values.
  std::uint64_t seed = 20240301;
  int checked = 0;
  for (int i = 0; i < 2'000'000; ++i) {
    std::uint64_t bits = next(seed);
    // Every 8th value gets a tiny exponent field so subnormals are well covered,
    // every 1000th is a signed zero.
    if (i % 8 == 1) bits &= 0x800F'FFFF'FFFF'FFFFull;
    // Only the sign bit survives, giving 0.0 or -0.0.
    if (i % 1000 == 7) bits &= 0x8000'0000'0000'0000ull;
    double x = std::bit_cast<double>(bits);
    if (!std::isfinite(x)) continue;
    std::string t = float_text(x);
    double back = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), back);
    ASSERT_EQ(r.ec, std::errc()) << t;
    // from_chars stops quietly at the first character it cannot use, so the end pointer shows that
    // the whole text was a number.
    ASSERT_EQ(r.ptr, t.data() + t.size()) << t;
    // Bits are compared because 0.0 == -0.0 would hide a lost sign.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(back), bits) << t;
    ++checked;
  }
  // Only infinities and NaN are skipped, about one random pattern in 2048, so under a thousand of
  // the two million are expected to drop out. The bound catches a loop that skips far more.
  EXPECT_GT(checked, 1'990'000);
}

TEST(FixedText, RoundsTheBinaryValue) {
  EXPECT_EQ(fixed_text(1.0, 3), "1.000");
  // 2.5 and 0.125 are exact in binary, so these are true ties, and they go to the even digit: 2
  // and 0.12.
  EXPECT_EQ(fixed_text(2.5, 0), "2");
  EXPECT_EQ(fixed_text(0.125, 2), "0.12");
  EXPECT_EQ(fixed_text(1.005, 2), "1.00");  // 1.005 is just below in binary
  EXPECT_EQ(fixed_text(-0.0, 1), "-0.0");
  EXPECT_EQ(fixed_text(1e20, 1), "100000000000000000000.0");
}

// The fraction is cut toward zero and the result held to the target's range: -2.9 gives -2 as
// signed but 0 as unsigned. The limits are tried at their edges, 4294967296.0 being 2^32 and
// 1.8446744073709552e19 being 2^64, each one past the largest value. NaN gives 0.
TEST(SaturatingCast, ClampsAndTruncates) {
  EXPECT_EQ(saturating_cast<std::int32_t>(1e300), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(saturating_cast<std::int32_t>(-1e300), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(saturating_cast<std::int32_t>(-2.9), -2);
  EXPECT_EQ(saturating_cast<std::uint32_t>(-2.9), 0u);
  EXPECT_EQ(saturating_cast<std::uint32_t>(4294967295.5), 4294967295u);
  EXPECT_EQ(saturating_cast<std::uint32_t>(4294967296.0), 4294967295u);
  EXPECT_EQ(saturating_cast<std::int64_t>(9.3e18), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(saturating_cast<std::int64_t>(-9223372036854775808.0),
            std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(saturating_cast<std::uint64_t>(1.8446744073709552e19),
            std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(saturating_cast<std::uint8_t>(std::nan("")), 0);
  EXPECT_EQ(saturating_cast<std::int16_t>(std::numeric_limits<double>::infinity()), 32767);
}

}  // namespace
