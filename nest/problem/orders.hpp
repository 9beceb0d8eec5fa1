// The named sort orders of the nester: one comparison per order, answering
// whether a goes before b, over a small read-only view of the records whose
// keys it reads, and the one stable sort every caller sorts with.
//
// Floats compare in IEEE 754 total order (base/order.hpp), integers and
// indices unsigned. Where two descriptions of one order differ, these hold:
// - `lattice_candidate_order` takes its axis from the caller (1 when rows run
//   along x, else 0); the gather-based rule for choosing it is the caller's.
// - `scaled_lattice_order` compares pitch × row height of a row trial; the
//   "first spacing × second spacing" wording of the lattice code is the same
//   product.
// - `order_breakpoints` (sort, then drop a value less than 1e-9 above the last
//   kept one), `vertex_key_order` and `overlap_hit_order` have one description
//   only.
#pragma once

#include <concepts>
#include <cstdint>
#include <span>
#include <vector>

#include "base/order.hpp"
#include "kernel/pline.hpp"

namespace torvane::nest {

// Sorts `list` in place, stably, under one of the orders below (bind its
// context in a lambda). Finishes with a permutation even under the
// non-transitive `lattice_candidate_order`.
template <class T, class Less>
void sort_stable(std::span<T> list, Less less) {
  base::stable_merge_sort(list, less);
}
template <class T, class Less>
void sort_stable(std::vector<T>& list, Less less) {
  base::stable_merge_sort(std::span<T>{list}, less);
}

// Footprint area per part and the part index of every instance.
struct PartAreas {
  std::span<const double> footprint_area;
  std::span<const std::uint64_t> instance_part;
};

// Larger area, then smaller part index, then smaller instance index.
bool area_order(const PartAreas& ctx, std::uint64_t a, std::uint64_t b);
// More copies of the instance's part in the list (`copy_counts` per part),
// then as `area_order`.
bool copies_then_area_order(const PartAreas& ctx, std::span<const std::uint64_t> copy_counts, std::uint64_t a,
                            std::uint64_t b);
// Larger area, then smaller instance index (no part-index step).
bool area_instance_order(const PartAreas& ctx, std::uint64_t a, std::uint64_t b);
// Part indices: larger footprint area first; equal areas are equal.
bool part_area_order(std::span<const double> footprint_area, std::uint64_t a, std::uint64_t b);

// Larger key of the instance's part, then smaller part index, then smaller
// instance index; `key` maps a part index to its f64 key.
template <class Key>
  requires std::invocable<const Key&, std::uint64_t>
bool shape_key_order(std::span<const std::uint64_t> instance_part, const Key& key, std::uint64_t a,
                     std::uint64_t b) {
  const std::uint64_t pa = instance_part[a];
  const std::uint64_t pb = instance_part[b];
  const std::int64_t ka = base::total_order_key(static_cast<double>(key(pa)));
  const std::int64_t kb = base::total_order_key(static_cast<double>(key(pb)));
  if (ka != kb) return ka > kb;
  if (pa != pb) return pa < pb;
  return a < b;
}

// The longer side of a box: its width when the height is NaN or the width is
// larger, else its height (the second key of the search's start orders).
double box_longer_side(const kernel::Rect& box);

// The sheet key of every instance as `sheet_number_order` reads it: the
// placed sheet, or `unplaced_sheet` for an unplaced copy.
inline constexpr std::uint32_t unplaced_sheet = 4294967295u;
struct SheetNumbers {
  std::span<const std::uint32_t> sheet_key;
};
// Instances (a genome entry's `instance`) by sheet key, smaller first.
bool sheet_number_order(const SheetNumbers& ctx, std::uint64_t instance_a, std::uint64_t instance_b);

// (key, payload) pairs: key smaller first, payload not compared.
bool key_first_order(const base::F64Pair& a, const base::F64Pair& b);

// A placed instance with how far it reaches from the gather corner.
struct ReachEntry {
  std::uint64_t instance = 0;
  double reach = 0.0;
};
// Reach larger first; the index is not compared.
bool reach_order(const ReachEntry& a, const ReachEntry& b);

// A shared edge of a triangulation: its two vertex indices in the point
// table and the two triangles beside it.
struct Diagonal {
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  std::uint64_t triangle = 0;
  std::uint64_t neighbour = 0;
};
// Longer diagonal first, lengths from `points`.
bool diagonal_length_order(std::span<const kernel::P> points, const Diagonal& a, const Diagonal& b);

// Boxes of hole regions: larger box area first.
bool fill_region_order(const kernel::Rect& a, const kernel::Rect& b);

// The size of one copy in the simple rows: whether it fits, and its width and
// height after the chosen turn.
struct RowSize {
  bool fits = false;
  double w = 0.0;
  double h = 0.0;
};
// Copy indices: taller first, then wider, then smaller index; a copy that
// does not fit counts as height and width +0.0.
bool rows_order(std::span<const RowSize> sizes, std::uint64_t a, std::uint64_t b);

// A row trial of a lattice: pitch t, row offset s, row height h.
struct LatticeTrial {
  double pitch = 0.0;
  double offset = 0.0;
  double height = 0.0;
};
// pitch × height smaller first.
bool scaled_lattice_order(const LatticeTrial& a, const LatticeTrial& b);

// A pairing offset of two copies with the area of their convex hull.
struct PairOffset {
  double hull_area = 0.0;
  double x = 0.0;
  double y = 0.0;
};
// Hull area smaller first.
bool pair_offset_order(const PairOffset& a, const PairOffset& b);

// The keys `lattice_candidate_order` reads of a lattice.
struct LatticeKeys {
  double area_per_copy = 0.0;
  kernel::P a;  // the first lattice vector
};
// Area per copy smaller first, except that of two nearly equal areas
// (|ka - kb| <= 1e-5 × max(1, larger area)) the one whose first vector has a
// zero component (below 1e-9) on `axis` (0 x, 1 y) goes first when only one
// has. Not transitive over chains of near ties.
bool lattice_candidate_order(int axis, const LatticeKeys& a, const LatticeKeys& b);

// Area of one copy per optimizer item.
struct ItemAreas {
  std::span<const double> area;
};
// Item indices: area smaller first.
bool item_area_order(const ItemAreas& ctx, std::uint64_t a, std::uint64_t b);

// Sorts `values` ascending (total order) and drops every value less than
// 1e-9 above the last value kept.
void order_breakpoints(std::vector<double>& values);

// A rounded vertex of a turned footprint (1 unit = 1e-5 mm).
struct VertexKey {
  std::int64_t x = 0;
  std::int64_t y = 0;
  friend bool operator==(const VertexKey&, const VertexKey&) = default;
};
// x smaller first, then y (signed).
bool vertex_key_order(const VertexKey& a, const VertexKey& b);

// Item numbers of a box-index query, smaller first.
bool overlap_hit_order(std::uint64_t a, std::uint64_t b);

}  // namespace torvane::nest
