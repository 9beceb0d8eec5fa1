/*
 * Sorts the tail of a list into its sorted front by insertion, one template serving both plain
 * doubles and keyed pairs.
 */
#include "base/order.hpp"

namespace torvane::base {

namespace {

template <class T, class Key>
void insertion_sort_tail(std::span<T> list, std::size_t start, Key key) {
  for (std::size_t i = start == 0 ? 1 : start; i < list.size(); ++i) {
    const T moving = list[i];
    const std::int64_t k = total_order_key(key(moving));
    std::size_t j = i;
    // Strictly less stops at an equal key, so ties keep their order; the integer keys give even
    // NaN a place.
    while (j > 0 && k < total_order_key(key(list[j - 1]))) {
      list[j] = list[j - 1];
      --j;
    }
    list[j] = moving;
  }
}

}  // namespace

void sort_tail_by_f64(std::span<double> values, std::size_t start) {
  insertion_sort_tail(values, start, [](double v) { return v; });
}

void sort_tail_by_f64_pair(std::span<F64Pair> pairs, std::size_t start) {
  insertion_sort_tail(pairs, start, [](const F64Pair& p) { return p.key; });
}

}  // namespace torvane::base
