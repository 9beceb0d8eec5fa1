// A priority queue of vertices 0 .. n - 1 by a 64-bit rank, least on top,
// that knows where each vertex sits: a vertex's rank changes in place and a
// vertex leaves it directly, so no stale entries pile up to be popped later.
// Four children to a node: half the levels of a binary heap, and a node's
// children share a cache line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace torvane::collision::inner {

class RankHeap {
 public:
  RankHeap() = default;
  explicit RankHeap(std::size_t n) : where_(n, kAbsent) { heap_.reserve(n); }

  bool empty() const { return heap_.empty(); }
  std::size_t size() const { return heap_.size(); }
  bool contains(std::uint32_t v) const { return where_[v] != kAbsent; }
  // The vertex of least rank; the heap is not empty.
  std::uint32_t top() const { return heap_.front().vertex; }

  // Puts v in with rank r, or moves it to rank r.
  [[gnu::always_inline]] void set(std::uint32_t v, std::uint64_t r) {
    std::uint32_t at = where_[v];
    if (at == kAbsent) {
      at = static_cast<std::uint32_t>(heap_.size());
      heap_.push_back({r, v});
      where_[v] = at;
      up(at);
      return;
    }
    const std::uint64_t old = heap_[at].rank;
    heap_[at].rank = r;
    if (r < old) up(at);
    else down(at);
  }

  // Takes v out, if it is in.
  [[gnu::always_inline]] void erase(std::uint32_t v) {
    const std::uint32_t at = where_[v];
    if (at == kAbsent) return;
    where_[v] = kAbsent;
    const Item last = heap_.back();
    heap_.pop_back();
    if (at == heap_.size()) return;
    heap_[at] = last;
    where_[last.vertex] = at;
    if (at > 0 && last.rank < heap_[(at - 1) / 4].rank) up(at);
    else down(at);
  }

 private:
  struct Item {
    std::uint64_t rank;
    std::uint32_t vertex;
  };
  static constexpr std::uint32_t kAbsent = std::numeric_limits<std::uint32_t>::max();

  void place(std::uint32_t at, const Item& item) {
    heap_[at] = item;
    where_[item.vertex] = at;
  }

  void up(std::uint32_t at) {
    const Item item = heap_[at];
    while (at > 0) {
      const std::uint32_t p = (at - 1) / 4;
      if (!(item.rank < heap_[p].rank)) break;
      place(at, heap_[p]);
      at = p;
    }
    place(at, item);
  }

  void down(std::uint32_t at) {
    const Item item = heap_[at];
    const std::size_t n = heap_.size();
    for (;;) {
      const std::size_t first = 4 * std::size_t{at} + 1;
      if (first >= n) break;
      std::size_t best = first;
      const std::size_t last = first + 4 < n ? first + 4 : n;
      for (std::size_t c = first + 1; c < last; ++c)
        if (heap_[c].rank < heap_[best].rank) best = c;
      if (!(heap_[best].rank < item.rank)) break;
      place(at, heap_[best]);
      at = static_cast<std::uint32_t>(best);
    }
    place(at, item);
  }

  std::vector<Item> heap_;
  std::vector<std::uint32_t> where_;  // position in heap_, or kAbsent
};

}  // namespace torvane::collision::inner
