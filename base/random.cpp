#include "base/random.hpp"

#include <bit>
#include <cmath>
#include <numbers>

#include "base/numbers.hpp"

namespace torvane::base {

std::uint64_t splitmix64_next(std::uint64_t& state) {
  state += 0x9E3779B97F4A7C15ull;
  std::uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

Xoshiro256pp::Xoshiro256pp(std::uint64_t seed) {
  for (auto& word : s_) word = splitmix64_next(seed);
}

std::uint64_t Xoshiro256pp::next_u64() {
  const std::uint64_t result = std::rotl(s_[0] + s_[3], 23) + s_[0];
  const std::uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = std::rotl(s_[3], 45);
  return result;
}

std::uint64_t Xoshiro256pp::below(std::uint64_t bound) {
  if (bound == 0) return 0;
  // Lemire's method: the high word of a 128-bit product, rejecting the few
  // low words that would make some results more likely than others.
  unsigned __int128 m = static_cast<unsigned __int128>(next_u64()) * bound;
  auto low = static_cast<std::uint64_t>(m);
  if (low < bound) {
    const std::uint64_t threshold = -bound % bound;
    while (low < threshold) {
      m = static_cast<unsigned __int128>(next_u64()) * bound;
      low = static_cast<std::uint64_t>(m);
    }
  }
  return static_cast<std::uint64_t>(m >> 64);
}

std::uint64_t Xoshiro256pp::chance_bound(double p) { return saturating_cast<std::uint64_t>(p * 0x1.0p64); }

double Xoshiro256pp::unit_f64() { return static_cast<double>(next_u64() >> 11) * 0x1.0p-53; }

float Xoshiro256pp::uniform_f32(float lo, float hi) {
  if (!(lo < hi)) return lo;
  // Computed in double so a range wider than the largest float still spreads.
  const double u = static_cast<double>(next_u64() >> 40) * 0x1.0p-24;
  const auto x = static_cast<float>(lo + u * (static_cast<double>(hi) - lo));
  // Rounding to single precision can reach hi itself.
  return x < hi ? x : std::nextafter(hi, lo);
}

double Xoshiro256pp::standard_normal() {
  const double u1 = 1.0 - unit_f64();  // (0, 1]: the logarithm stays finite
  const double u2 = unit_f64();
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

}  // namespace torvane::base
