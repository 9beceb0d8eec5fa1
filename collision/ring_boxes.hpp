// Boxes over the edges of a ring that only loses vertices and moves a few,
// for the shape modification steps. The edges, by their first vertex's
// original position, sit in buckets of consecutive positions under a binary
// tree of boxes that only ever grow: an edit unions the edge's new box into
// its bucket and up the tree until a node already holds it, instead of the
// removal and reinsertion a tree of entries needs. A query reads the edges
// of every bucket whose box meets it; the caller tests each edge itself
// (alive, its current box, the test proper), so a stale, too large box only
// costs reading, it never hides an edge. Consecutive edges lie near each
// other on a simple outline, so the buckets stay tight.
//
// An edge can also leave (its ring lost it): a bucket keeps a bit per edge
// still in it and a query reads only those, and a bucket left empty drops
// its box and its ancestors shrink to their children's, so the edges a long
// run of removals left behind cost neither reading nor descending.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace torvane::collision::inner {

struct RingBox {
  float x0, y0, x1, y1;
};

// Closed boxes meet when neither lies wholly beyond the other on an axis; a
// NaN bound meets everything.
inline bool ring_boxes_meet(const RingBox& a, const RingBox& b) {
  return !(a.x1 < b.x0 || a.x0 > b.x1 || a.y1 < b.y0 || a.y0 > b.y1);
}

inline bool ring_box_finite(const RingBox& b) {
  return std::isfinite(b.x0) && std::isfinite(b.y0) && std::isfinite(b.x1) && std::isfinite(b.y1);
}

class RingBoxes {
 public:
  static constexpr std::uint32_t kBucket = 8;
  static_assert(kBucket <= 8, "a bucket's edges are the bits of a byte");

  RingBoxes() = default;

  // Edges 0 .. n - 1 with their boxes at the start.
  template <class BoxOf>
  RingBoxes(std::size_t n, BoxOf&& box_of) : n_(static_cast<std::uint32_t>(n)) {
    const std::size_t buckets = (n + kBucket - 1) / kBucket;
    leaves_ = 1;
    while (leaves_ < buckets) leaves_ *= 2;
    nodes_.assign(2 * leaves_, kEmpty);
    in_.assign(leaves_, 0);
    std::fill_n(in_.begin(), n_ / kBucket, static_cast<std::uint8_t>((1u << kBucket) - 1));
    if (n_ % kBucket != 0) in_[n_ / kBucket] = static_cast<std::uint8_t>((1u << (n_ % kBucket)) - 1);
    for (std::uint32_t v = 0; v < n_; ++v) {
      const RingBox b = box_of(v);
      if (ring_box_finite(b)) unite(nodes_[leaves_ + v / kBucket], b);
    }
    for (std::size_t k = leaves_ - 1; k >= 1; --k) {
      nodes_[k] = nodes_[2 * k];
      unite(nodes_[k], nodes_[2 * k + 1]);
    }
  }

  // Edge v now lies in `b` (as well as, possibly, where it lay before), and
  // is in again if it had left; false, and nothing stored, when `b` is not
  // finite.
  bool grow(std::uint32_t v, const RingBox& b) {
    if (!ring_box_finite(b)) return false;  // never read: such an edge meets no query
    in_[v / kBucket] |= static_cast<std::uint8_t>(1u << (v % kBucket));
    for (std::size_t k = leaves_ + v / kBucket; k >= 1; k /= 2) {
      RingBox& node = nodes_[k];
      if (node.x0 <= b.x0 && node.y0 <= b.y0 && node.x1 >= b.x1 && node.y1 >= b.y1) break;
      unite(node, b);
    }
    return true;
  }

  // Edge v leaves: queries no longer read it. A bucket left empty drops its
  // box, and its ancestors shrink to their children's.
  void remove(std::uint32_t v) {
    std::uint8_t& in = in_[v / kBucket];
    in = static_cast<std::uint8_t>(in & ~(1u << (v % kBucket)));
    if (in != 0) return;
    std::size_t k = leaves_ + v / kBucket;
    if (same(nodes_[k], kEmpty)) return;
    nodes_[k] = kEmpty;
    for (k /= 2; k >= 1; k /= 2) {
      RingBox b = nodes_[2 * k];
      unite(b, nodes_[2 * k + 1]);
      if (same(b, nodes_[k])) break;
      nodes_[k] = b;
    }
  }

  // Calls f(v) for every edge v >= from still in every bucket whose box
  // meets `q`, in ascending order, until f returns false; false when stopped.
  template <class F>
  bool visit(const RingBox& q, F&& f, std::uint32_t from = 0) const {
    if (nodes_.empty() || !ring_boxes_meet(nodes_[1], q)) return true;
    std::size_t stack[64];
    std::size_t top = 0;
    stack[top++] = 1;
    while (top > 0) {
      const std::size_t k = stack[--top];
      if (k >= leaves_) {
        const std::uint32_t first = static_cast<std::uint32_t>(k - leaves_) * kBucket;
        std::uint32_t in = in_[k - leaves_];
        if (from > first) in = from - first >= kBucket ? 0u : in & (~0u << (from - first));
        while (in != 0) {
          const std::uint32_t v = first + static_cast<std::uint32_t>(std::countr_zero(in));
          in &= in - 1;
          if (!f(v)) return false;
        }
        continue;
      }
      // Children that meet q, the right one first so the left comes out first.
      if (ring_boxes_meet(nodes_[2 * k + 1], q)) stack[top++] = 2 * k + 1;
      if (ring_boxes_meet(nodes_[2 * k], q)) stack[top++] = 2 * k;
    }
    return true;
  }

 private:
  static bool same(const RingBox& a, const RingBox& b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
  }

  static constexpr float kInf = std::numeric_limits<float>::infinity();
  static constexpr RingBox kEmpty{kInf, kInf, -kInf, -kInf};

  static void unite(RingBox& a, const RingBox& b) {
    a.x0 = b.x0 < a.x0 ? b.x0 : a.x0;
    a.y0 = b.y0 < a.y0 ? b.y0 : a.y0;
    a.x1 = b.x1 > a.x1 ? b.x1 : a.x1;
    a.y1 = b.y1 > a.y1 ? b.y1 : a.y1;
  }

  std::uint32_t n_ = 0;
  std::size_t leaves_ = 0;
  std::vector<RingBox> nodes_;    // 1-based heap; leaves_ + i is bucket i
  std::vector<std::uint8_t> in_;  // by bucket, a bit for each edge still in it
};

}  // namespace torvane::collision::inner
