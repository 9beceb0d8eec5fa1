// Numbers as text and between types: the float text that every JSON writer
// and message uses (shortest round-trip digits), fixed-decimal text, and casts
// from float to integer that saturate instead of being undefined.
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <string>

namespace torvane::base {

// The shortest decimal text that reads back to exactly x. Plain notation when
// the decimal exponent of the shortest digits lies in -5..15 (so for
// 1e-5 <= |x| < 1e16), with ".0" on whole values ("45.0", "0.00001",
// "-0.0"); otherwise exponent notation with a signed exponent ("1e+16",
// "2.5e-7"). Not-finite values give "NaN", "inf" and "-inf" (JSON writers
// write those as null instead).
std::string float_text(double x);
void append_float_text(std::string& out, double x);

// x rounded to `decimals` places after the point, "%.*f" style with correct
// rounding of the exact binary value (e.g. fixed_text(2.5, 0) == "2").
std::string fixed_text(double x, int decimals);

// x truncated toward zero into Int, clamped to Int's range; NaN gives 0.
template <std::integral Int>
constexpr Int saturating_cast(double x) {
  if (std::isnan(x)) return 0;
  // The bounds as doubles: the lower is exact (0 or -2^(n-1)); the upper is
  // 2^n or 2^(n-1), exact too, and one above the largest value.
  constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
  constexpr double hi_excl = static_cast<double>(std::numeric_limits<Int>::max() / 2 + 1) * 2.0;
  if (x <= lo) return std::numeric_limits<Int>::min();
  if (x >= hi_excl) return std::numeric_limits<Int>::max();
  return static_cast<Int>(x);
}

}  // namespace torvane::base
