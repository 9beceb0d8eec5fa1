// Total-order comparison of floating values (IEEE 754 totalOrder): -NaN <
// -inf < ... < -0.0 < +0.0 < ... < +inf < +NaN, equal only when the bits are,
// and the project's own sorts: one stable merge sort that finishes under any
// comparator, and the plain ascending sorts of floats built on it.
#pragma once

#include <algorithm>
#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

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

// Stable sort of `list` in place under `less` (true when a goes before b).
// A merge sort with one scratch buffer and insertion sort on short runs. It
// asks `less` only to answer; it never relies on transitivity, so a
// comparator that is not a strict weak order still ends with a permutation of
// the input (which permutation is then not fixed). Lists of 0 or 1 element
// are left alone without a comparison.
template <class T, class Less>
void stable_merge_sort(std::span<T> list, Less less) {
  const std::size_t n = list.size();
  if (n < 2) return;
  constexpr std::size_t run = 16;
  // Insertion sort of each run: an element moves left while it goes before
  // its left neighbour, so equal elements keep their order.
  for (std::size_t lo = 0; lo < n; lo += run) {
    const std::size_t hi = std::min(n, lo + run);
    for (std::size_t i = lo + 1; i < hi; ++i) {
      std::size_t j = i;
      if (!less(list[j], list[j - 1])) continue;
      T moving = std::move(list[i]);
      while (j > lo && less(moving, list[j - 1])) {
        list[j] = std::move(list[j - 1]);
        --j;
      }
      list[j] = std::move(moving);
    }
  }
  if (n <= run) return;
  std::vector<T> scratch(list.begin(), list.end());
  std::span<T> from = list;
  std::span<T> to{scratch};
  bool in_list = true;
  for (std::size_t width = run; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      const std::size_t mid = std::min(n, lo + width);
      const std::size_t hi = std::min(n, lo + 2 * width);
      std::size_t a = lo, b = mid, out = lo;
      // Take from the right run only when it goes strictly first: ties keep
      // the left run's element first.
      while (a < mid && b < hi) to[out++] = less(from[b], from[a]) ? std::move(from[b++]) : std::move(from[a++]);
      while (a < mid) to[out++] = std::move(from[a++]);
      while (b < hi) to[out++] = std::move(from[b++]);
    }
    std::swap(from, to);
    in_list = !in_list;
  }
  if (!in_list) std::move(from.begin(), from.end(), list.begin());
}

template <class T, class Less>
void stable_merge_sort(std::vector<T>& list, Less less) {
  stable_merge_sort(std::span<T>{list}, less);
}

// Stable sort of floats under a comparator, the total order unless another
// is given; equal values keep their input order.
template <class Less = TotalLess>
void stable_sort_f64_levels(std::span<double> values, Less less = {}) {
  stable_merge_sort(values, less);
}

// Ascending sort of unsigned values; not stable (equal values are
// indistinguishable anyway).
inline void sort_unstable_u64(std::span<std::uint64_t> values) { std::sort(values.begin(), values.end()); }

// A float key with an 8-byte payload that moves with it and is never compared.
struct F64Pair {
  double key = 0.0;
  std::uint64_t payload = 0;
  friend bool operator==(const F64Pair& a, const F64Pair& b) {
    return total_order_key(a.key) == total_order_key(b.key) && a.payload == b.payload;
  }
};

// Insertion sort, ascending by total order, of values[start..] into the
// already sorted values[..start): start 1 sorts the whole list. Stable.
// A start past the end leaves the list as it is.
void sort_tail_by_f64(std::span<double> values, std::size_t start);

// The same for (key, payload) pairs, ordered by the key alone.
void sort_tail_by_f64_pair(std::span<F64Pair> pairs, std::size_t start);

}  // namespace torvane::base
