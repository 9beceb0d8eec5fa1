// The seeded random generator of the optimizer and the nester: xoshiro256++
// with its state filled by SplitMix64, so a run is reproducible from its seed
// on every machine, and the uniform draws made from it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

namespace torvane::base {

// One step of SplitMix64 on a state word: adds the golden-ratio increment and
// returns the mixed value.
std::uint64_t splitmix64_next(std::uint64_t& state);

class Xoshiro256pp {
 public:
  // State words SplitMix64(v + g), SplitMix64(v + 2g), SplitMix64(v + 3g),
  // SplitMix64(v + 4g), g = 0x9E3779B97F4A7C15.
  explicit Xoshiro256pp(std::uint64_t seed);

  // rotl(s0 + s3, 23) + s0, then the state update.
  std::uint64_t next_u64();

  // Uniform over 0 .. bound - 1, without bias (multiply-and-reject); 0 without
  // a draw when bound is 0.
  std::uint64_t below(std::uint64_t bound);

  // Uniform over a .. b inclusive (a <= b; meant for small ranges).
  std::uint64_t inclusive(std::uint64_t a, std::uint64_t b) { return a + below(b - a + 1); }

  // Uniform over 0 .. 99.
  std::uint64_t percent() { return below(100); }

  // True with probability p: one draw x, true when x < chance_bound(p). Always
  // makes its draw, also when the answer cannot be true.
  bool chance(double p) { return next_u64() < chance_bound(p); }

  // p x 2^64 truncated into a u64 and saturated: 0 for NaN and p <= 0,
  // 2^64 - 1 for p >= 1 (so chance(1) misses only the single draw 2^64 - 1).
  static std::uint64_t chance_bound(double p);

  // Uniform over [0, 1) from the top 52 bits of one draw: (x >> 12) x 2^-52.
  double unit52() { return static_cast<double>(next_u64() >> 12) * 0x1.0p-52; }

  // Uniform over [0, 1), 53 random bits.
  double unit_f64();

  // Uniform over [lo, hi) in single precision; lo without a draw when the
  // range is empty (lo >= hi, or either end not a number).
  float uniform_f32(float lo, float hi);

  // A standard normal draw (Box-Muller from two 53-bit uniforms).
  double standard_normal();

  // A uniformly chosen index of a list of `size` elements (size > 0).
  std::size_t choose_index(std::size_t size) { return static_cast<std::size_t>(below(size)); }

  // A uniform random permutation (Fisher-Yates, from the back).
  template <class T>
  void shuffle(std::span<T> items) {
    for (std::size_t i = items.size(); i > 1; --i) {
      const auto j = static_cast<std::size_t>(below(i));
      using std::swap;
      swap(items[i - 1], items[j]);
    }
  }

  const std::array<std::uint64_t, 4>& state() const { return s_; }

 private:
  std::array<std::uint64_t, 4> s_;
};

}  // namespace torvane::base
