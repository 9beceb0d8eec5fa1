/*
 * Pins the number texts a post writes, in two stages: a NumberFormat is built from the post's
 * units and decimals, then quantize scales a value to a whole count of last-place steps and
 * format_fixed turns that count into digits. Header lengths go through format_header_length, which
 * does both stages and yields "unknown" for a value that cannot be quantized. format_trimmed is a
 * separate path that works straight from the double and rounds ties differently. The tables keep
 * the intermediate count next to the text, so a failure shows which stage went wrong.
 */
#include "core/post/post_format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace torvane::core {
namespace {

PostConfig post_in(WorkUnits units, std::uint8_t decimals) {
  PostConfig p = default_post_config();
  p.units = units;
  p.decimals = decimals;
  return p;
}

enum class Kind { length, feed, header };

struct NumberCase {
  double value;
  WorkUnits units;
  std::uint8_t decimals;
  Kind kind;
  // The count of last-place steps: 59.06 in/min at two decimals is 5906, from 1500 / 25.4 =
  // 59.055… rounded up.
  std::optional<std::int64_t> quantized;  // nullopt: not usable
  std::string text;                       // format_fixed, or the header text
};

TEST(PostFormat, QuantizeAndFixedText) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The upper limit is tested from both sides: 999999999999.999 at 3 decimals gives
  // 999999999999999 and passes, while 1e12 would give 1e15 and is refused.
  const NumberCase cases[] = {
      // 25.4 × (1/25.4) is 0.9999999999999999; × 10000 rounds up to 10000.
      {25.4, WorkUnits::in, 4, Kind::length, 10000, "1.0"},
      {2438.4, WorkUnits::in, 4, Kind::header, 960000, "96.0"},
      {6.35, WorkUnits::in, 4, Kind::header, 2500, "0.25"},
      {1219.2, WorkUnits::mm, 3, Kind::header, 12192000, "1219.2"},
      {1500.0, WorkUnits::mm, 3, Kind::feed, 150000, "1500.0"},
      {1500.0, WorkUnits::in, 4, Kind::feed, 5906, "59.06"},
      // Exactly 12.5 after scaling: halves go away from zero.
      {0.125, WorkUnits::mm, 2, Kind::length, 13, "0.13"},
      {-0.125, WorkUnits::mm, 2, Kind::length, -13, "-0.13"},
      {-0.0004, WorkUnits::mm, 3, Kind::length, 0, "0.0"},
      {-0.005, WorkUnits::mm, 3, Kind::length, -5, "-0.005"},
      {10.0, WorkUnits::mm, 3, Kind::length, 10000, "10.0"},
      {0.0, WorkUnits::mm, 3, Kind::length, 0, "0.0"},
      {-0.0, WorkUnits::mm, 3, Kind::length, 0, "0.0"},
      {12.5, WorkUnits::mm, 6, Kind::length, 12500000, "12.5"},
      {999999999999.999, WorkUnits::mm, 3, Kind::length, 999999999999999, "999999999999.999"},
      {1e12, WorkUnits::mm, 3, Kind::length, std::nullopt, "unknown"},
      {1e13, WorkUnits::mm, 3, Kind::length, std::nullopt, "unknown"},
      {nan, WorkUnits::mm, 3, Kind::header, std::nullopt, "unknown"},
      {inf, WorkUnits::in, 4, Kind::header, std::nullopt, "unknown"},
      {-inf, WorkUnits::mm, 3, Kind::header, std::nullopt, "unknown"},
  };
  for (const NumberCase& c : cases) {
    // decimals is a std::uint8_t, which a stream would print as a character, hence the int cast.
    SCOPED_TRACE(testing::Message() << c.value << " decimals " << int(c.decimals));
    const PostConfig post = post_in(c.units, c.decimals);
    const NumberFormat f = c.kind == Kind::length ? length_format(post)
                           : c.kind == Kind::feed ? feed_format(post)
                                                  : header_format(post);
    EXPECT_EQ(quantize(c.value, f), c.quantized);
    if (c.kind == Kind::header) {
      EXPECT_EQ(format_header_length(c.value, f), c.text);
    } else if (c.quantized) {
      // For a length or feed that cannot be quantized, the nullopt check above is the whole test;
      // the "unknown" in its row is not compared.
      EXPECT_EQ(format_fixed(*c.quantized, f), c.text);
    }
  }
}

TEST(PostFormat, FormatsBuiltFromThePost) {
  const PostConfig in = post_in(WorkUnits::in, 5);
  // Lengths follow the post's decimals (10^5 = 100000), but an inch feed keeps two decimals here
  // although the post asks for 5.
  EXPECT_EQ(length_format(in), (NumberFormat{inch_per_mm, 100000.0, 5}));
  EXPECT_EQ(feed_format(in), (NumberFormat{inch_per_mm, 100.0, 2}));
  EXPECT_EQ(header_format(post_in(WorkUnits::mm, 3)), (NumberFormat{1.0, 10000.0, 4}));
  EXPECT_EQ(angle_format(), (NumberFormat{1.0, 1000.0, 3}));
  // The A word is degrees whatever the units.
  EXPECT_EQ(format_fixed(*quantize(-12.3456, angle_format()), angle_format()), "-12.346");
}

TEST(PostFormat, FixedTextIsExactForEveryDecimalsCount) {
  // Even with zero decimals the text ends in ".0", so a number in a program still shows a decimal
  // point.
  EXPECT_EQ(format_fixed(5, NumberFormat{1.0, 1.0, 0}), "5.0");
  EXPECT_EQ(format_fixed(-7, NumberFormat{1.0, 1e6, 6}), "-0.000007");
  // The smallest 64-bit integer has no positive counterpart, so taking digits from a negated copy
  // of the same type would overflow.
  EXPECT_EQ(format_fixed(std::numeric_limits<std::int64_t>::min(), NumberFormat{1.0, 1.0, 0}),
            "-9223372036854775808.0");
  // More decimals than a 64-bit power of ten holds.
  EXPECT_EQ(format_fixed(12, NumberFormat{1.0, 1e22, 22}), "0.0000000000000000000012");
}

// Ties go to the even digit here (2.5 gives "2", 3.5 gives "4"), unlike quantize, which rounds
// halves away from zero. Trailing zeros and a bare point are dropped, and a result of zero loses
// its minus sign.
TEST(PostFormat, TrimmedText) {
  struct Case {
    double value;
    int decimals;
    const char* text;
  };
  const Case cases[] = {
      {45.0, 1, "45"},     {2.5, 0, "2"},     {3.5, 0, "4"},       {0.04, 1, "0"},
      {-0.04, 1, "0"},     {1.25, 3, "1.25"}, {1500.0, 0, "1500"}, {-0.0, 0, "0"},
      {-2.5, 0, "-2"},     {0.5, 3, "0.5"},   {1e21, 0, "1000000000000000000000"},
      // 2.675 is 2.67499999999999982236431605997495353221893310546875.
      {2.675, 2, "2.67"},  {-1.5, 1, "-1.5"}, {120.0, 1, "120"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_trimmed(c.value, c.decimals), c.text) << c.value << " @" << c.decimals;
}

}  // namespace
}  // namespace torvane::core
