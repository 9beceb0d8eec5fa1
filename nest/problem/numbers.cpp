/*
 * Keeps angles within one turn and budget arithmetic in integer nanoseconds, going through
 * floating point only to scale a duration by a factor.
 */
#include "nest/problem/numbers.hpp"

#include <cmath>
#include <limits>

#include "base/numbers.hpp"

namespace torvane::nest {

double reduce_degrees(double deg) {
  if (!std::isfinite(deg)) return std::numeric_limits<double>::quiet_NaN();
  double r = std::fmod(deg, 360.0);
  // fmod keeps the sign of deg, so -90 is still -90 here and becomes 270.
  if (r < 0.0) r += 360.0;
  // A tiny negative remainder plus 360 rounds to 360 itself.
  if (r >= 360.0) r = 0.0;
  return r + 0.0;  // -0.0 becomes +0.0
}

std::chrono::nanoseconds scale_duration(std::chrono::nanoseconds t, double f) {
  const std::int64_t ns = t.count();
  const double seconds = static_cast<double>(ns / 1'000'000'000) + static_cast<double>(ns % 1'000'000'000) / 1e9;
  const double scaled = std::round(seconds * f * 1e9);
  // Written as a negated test so that NaN, from a NaN factor for one, also gives 0 and does not
  // reach the cast.
  if (!(scaled > 0.0)) return std::chrono::nanoseconds{0};
  return std::chrono::nanoseconds{base::saturating_cast<std::int64_t>(scaled)};
}

std::chrono::nanoseconds divide_duration(std::chrono::nanoseconds t, std::uint64_t n) {
  // Tested before the sign, so a negative t with n 0 comes back unchanged.
  if (n == 0) return t;
  if (t.count() < 0) return std::chrono::nanoseconds{0};
  return std::chrono::nanoseconds{static_cast<std::int64_t>(static_cast<std::uint64_t>(t.count()) / n)};
}

std::chrono::nanoseconds half_duration(std::chrono::nanoseconds t) { return divide_duration(t, 2); }

std::chrono::nanoseconds duration_left(std::chrono::nanoseconds a, std::chrono::nanoseconds b) {
  return a > b ? a - b : std::chrono::nanoseconds{0};
}

}  // namespace torvane::nest
