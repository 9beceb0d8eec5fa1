// A priority queue of vertices 0 .. n - 1 by a 64-bit rank, least on top,
// that knows where each vertex sits: a vertex's rank changes in place and a
// vertex leaves it directly, so no stale entries pile up to be popped later.
// Four children to a node: half the levels of a binary heap, and a node's
// children share a cache line.
//
// A rank names its vertex: its low 32 bits, xor a mask fixed for the heap,
// are the vertex. So an entry is the rank alone, eight bytes, and the heap
// moves half the memory a (rank, vertex) pair would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace torvane::collision::inner {

class RankHeap {
 public:
  RankHeap() = default;
  explicit RankHeap(std::size_t n, std::uint32_t mask = 0) : mask_(mask), where_(n, kAbsent) { heap_.reserve(n); }

  bool empty() const { return heap_.empty(); }
  std::size_t size() const { return heap_.size(); }
  bool contains(std::uint32_t v) const { return where_[v] != kAbsent; }
  // The vertex of least rank, and that rank; the heap is not empty.
  std::uint32_t top() const { return vertex_of(heap_.front()); }
  std::uint64_t top_rank() const { return heap_.front(); }

  // The vertex a rank names.
  std::uint32_t vertex_of(std::uint64_t r) const { return static_cast<std::uint32_t>(r) ^ mask_; }

  // Puts the vertex of r in with rank r, or moves it to rank r.
  [[gnu::always_inline]] void set(std::uint64_t r) {
    const std::uint32_t v = vertex_of(r);
    std::uint32_t at = where_[v];
    if (at == kAbsent) {
      at = static_cast<std::uint32_t>(heap_.size());
      heap_.push_back(r);
      up(at, r);
      return;
    }
    const std::uint64_t old = heap_[at];
    if (r < old) up(at, r);
    else if (r != old) down(at, r);
  }

  // Takes v out, if it is in.
  [[gnu::always_inline]] void erase(std::uint32_t v) {
    const std::uint32_t at = where_[v];
    if (at == kAbsent) return;
    where_[v] = kAbsent;
    const std::uint64_t last = heap_.back();
    heap_.pop_back();
    if (at == heap_.size()) return;
    if (at > 0 && last < heap_[(at - 1) / 4]) up(at, last);
    else down(at, last);
  }

 private:
  static constexpr std::uint32_t kAbsent = std::numeric_limits<std::uint32_t>::max();

  void place(std::uint32_t at, std::uint64_t r) {
    heap_[at] = r;
    where_[vertex_of(r)] = at;
  }

  // Puts r at `at` or above, moving the greater ranks above it down.
  void up(std::uint32_t at, std::uint64_t r) {
    while (at > 0) {
      const std::uint32_t p = (at - 1) / 4;
      const std::uint64_t parent = heap_[p];
      if (!(r < parent)) break;
      place(at, parent);
      at = p;
    }
    place(at, r);
  }

  // Puts r at `at` or below, moving the lesser ranks below it up.
  void down(std::uint32_t at, std::uint64_t r) {
    const std::size_t n = heap_.size();
    const std::uint64_t* h = heap_.data();
    for (;;) {
      const std::size_t first = 4 * std::size_t{at} + 1;
      if (first + 4 <= n) {
        // All four children: the least of two pairs, then of the two.
        const std::size_t a = h[first + 1] < h[first] ? first + 1 : first;
        const std::size_t b = h[first + 3] < h[first + 2] ? first + 3 : first + 2;
        const std::size_t best = h[b] < h[a] ? b : a;
        if (!(h[best] < r)) break;
        place(at, h[best]);
        at = static_cast<std::uint32_t>(best);
        continue;
      }
      if (first >= n) break;
      std::size_t best = first;
      for (std::size_t c = first + 1; c < n; ++c)
        if (h[c] < h[best]) best = c;
      if (!(h[best] < r)) break;
      place(at, h[best]);
      at = static_cast<std::uint32_t>(best);
    }
    place(at, r);
  }

  std::uint32_t mask_ = 0;
  std::vector<std::uint64_t> heap_;
  std::vector<std::uint32_t> where_;  // position in heap_, or kAbsent
};

}  // namespace torvane::collision::inner
