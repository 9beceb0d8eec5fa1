// Total-order comparison of floating values (IEEE 754 totalOrder): -NaN <
// -inf < ... < -0.0 < +0.0 < ... < +inf < +NaN, equal only when the bits are.
// Every sort of floats uses it, so std::sort always gets a strict weak order.
#pragma once

#include <bit>
#include <compare>
#include <cstdint>

namespace torvane::base {

// The signed integer whose order is the total order of x: its bits as a
// signed integer b, then b ^ ((b >> 63) >>> 1).
constexpr std::int64_t total_order_key(double x) {
  auto b = std::bit_cast<std::int64_t>(x);
  return b ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(b >> 63) >> 1);
}
constexpr std::int32_t total_order_key(float x) {
  auto b = std::bit_cast<std::int32_t>(x);
  return b ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(b >> 31) >> 1);
}

constexpr std::strong_ordering total_cmp(double a, double b) {
  return total_order_key(a) <=> total_order_key(b);
}
constexpr std::strong_ordering total_cmp(float a, float b) {
  return total_order_key(a) <=> total_order_key(b);
}

constexpr bool total_less(double a, double b) { return total_order_key(a) < total_order_key(b); }
constexpr bool total_less(float a, float b) { return total_order_key(a) < total_order_key(b); }

// Comparator object for std::sort and friends.
struct TotalLess {
  constexpr bool operator()(double a, double b) const { return total_less(a, b); }
  constexpr bool operator()(float a, float b) const { return total_less(a, b); }
};

}  // namespace torvane::base
