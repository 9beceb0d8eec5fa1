// The named orders on the cases that fix their keys, directions and ties,
// the total order of floats inside them, and the non-transitive lattice order
// sorting to a permutation.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

#include "base/random.hpp"
#include "nest/problem/orders.hpp"

namespace {

using namespace torvane::nest;
using torvane::base::F64Pair;
using torvane::kernel::P;
using torvane::kernel::Rect;
using U64s = std::vector<std::uint64_t>;

U64s iota(std::size_t n) {
  U64s v(n);
  std::iota(v.begin(), v.end(), 0);
  return v;
}

TEST(NestOrders, InstanceOrdersTable) {
  // Parts: 0 small (area 1), 1 large (area 9), 2 equal to part 0.
  const std::vector<double> areas = {1.0, 9.0, 1.0};
  // Instances 0..4 of part 0 (five copies), 5, 6 of part 1, 7 of part 2.
  const U64s instance_part = {0, 0, 0, 0, 0, 1, 1, 2};
  const PartAreas ctx{areas, instance_part};

  U64s by_area = {7, 3, 5, 0, 6};
  sort_stable(by_area, [&](auto a, auto b) { return area_order(ctx, a, b); });
  EXPECT_EQ(by_area, (U64s{5, 6, 0, 3, 7}));  // equal areas: part 0 before part 2

  U64s by_instance = {7, 3, 5, 0, 6};
  sort_stable(by_instance, [&](auto a, auto b) { return area_instance_order(ctx, a, b); });
  EXPECT_EQ(by_instance, (U64s{5, 6, 0, 3, 7}));
  // No part-index step: instance 1 of part 0 and instance 0 of part 2 (equal
  // areas) go by instance index alone.
  const U64s swapped_part = {2, 0};
  const PartAreas swapped{areas, swapped_part};
  U64s pair = {1, 0};
  sort_stable(pair, [&](auto a, auto b) { return area_instance_order(swapped, a, b); });
  EXPECT_EQ(pair, (U64s{0, 1}));
  pair = {0, 1};
  sort_stable(pair, [&](auto a, auto b) { return area_order(swapped, a, b); });
  EXPECT_EQ(pair, (U64s{1, 0}));

  // Five copies of the small part go before two of the large one.
  const U64s counts = {5, 2, 1};
  U64s by_copies = {5, 7, 2, 6, 0};
  sort_stable(by_copies, [&](auto a, auto b) { return copies_then_area_order(ctx, counts, a, b); });
  EXPECT_EQ(by_copies, (U64s{0, 2, 5, 6, 7}));

  // Shape keys: larger key first, then part index, then instance index.
  const std::vector<double> key = {4.0, 2.0, 4.0};
  U64s by_key = iota(8);
  std::reverse(by_key.begin(), by_key.end());
  sort_stable(by_key, [&](auto a, auto b) {
    return shape_key_order(instance_part, [&](std::uint64_t p) { return key[p]; }, a, b);
  });
  EXPECT_EQ(by_key, (U64s{0, 1, 2, 3, 4, 7, 5, 6}));
}

TEST(NestOrders, EqualKeysKeepInputOrder) {
  const std::vector<double> equal = {3.0, 3.0, 5.0, 3.0};
  U64s parts = iota(4);
  sort_stable(parts, [&](auto a, auto b) { return part_area_order(equal, a, b); });
  EXPECT_EQ(parts, (U64s{2, 0, 1, 3}));
  U64s items = iota(4);
  const ItemAreas item_ctx{equal};
  sort_stable(items, [&](auto a, auto b) { return item_area_order(item_ctx, a, b); });
  EXPECT_EQ(items, (U64s{0, 1, 3, 2}));

  // Regions of equal box area keep their input order; larger first.
  std::vector<std::pair<Rect, int>> regions = {
      {{{0, 0}, {2, 3}}, 0}, {{{5, 5}, {8, 7}}, 1}, {{{0, 0}, {4, 4}}, 2}, {{{1, 1}, {7, 2}}, 3}};
  sort_stable(regions, [](const auto& a, const auto& b) { return fill_region_order(a.first, b.first); });
  std::vector<int> region_order;
  for (const auto& r : regions) region_order.push_back(r.second);
  EXPECT_EQ(region_order, (std::vector<int>{2, 0, 1, 3}));

  // Diagonals of equal length keep their discovery order; longer first.
  const std::vector<P> points = {{0, 0}, {3, 4}, {0, 5}, {5, 0}, {1, 1}};
  std::vector<Diagonal> diagonals = {{0, 4, 0, 1}, {0, 1, 1, 2}, {0, 2, 2, 3}, {0, 3, 3, 4}};
  sort_stable(diagonals, [&](const Diagonal& a, const Diagonal& b) { return diagonal_length_order(points, a, b); });
  EXPECT_EQ(diagonals[0].triangle, 1u);
  EXPECT_EQ(diagonals[1].triangle, 2u);
  EXPECT_EQ(diagonals[2].triangle, 3u);
  EXPECT_EQ(diagonals[3].triangle, 0u);

  // Reach: larger first, ties in input order; key-first pairs: smaller first.
  std::vector<ReachEntry> reach = {{0, 5.0}, {1, 1e9 + 1.0}, {2, 5.0}, {3, 7.0}};
  sort_stable(reach, reach_order);
  EXPECT_EQ(reach[0].instance, 1u);
  EXPECT_EQ(reach[1].instance, 3u);
  EXPECT_EQ(reach[2].instance, 0u);
  EXPECT_EQ(reach[3].instance, 2u);
  std::vector<F64Pair> near = {{2.0, 10}, {1.0, 11}, {2.0, 12}};
  sort_stable(near, key_first_order);
  EXPECT_EQ(near[0].payload, 11u);
  EXPECT_EQ(near[1].payload, 10u);
  EXPECT_EQ(near[2].payload, 12u);

  std::vector<PairOffset> offsets = {{4.0, 0, 0}, {2.0, 1, 0}, {4.0, 2, 0}};
  sort_stable(offsets, pair_offset_order);
  EXPECT_EQ(offsets[0].x, 1.0);
  EXPECT_EQ(offsets[1].x, 0.0);
  std::vector<LatticeTrial> trials = {{2.0, 0.0, 3.0}, {1.0, 0.5, 6.0}, {1.0, 0.0, 5.0}};
  sort_stable(trials, scaled_lattice_order);
  EXPECT_EQ(trials[0].height, 5.0);
  EXPECT_EQ(trials[1].pitch, 2.0);  // 6 == 6: input order
  EXPECT_EQ(trials[2].offset, 0.5);
}

TEST(NestOrders, SheetNumbersAndRows) {
  // Instances (unplaced, sheet 1, sheet 0, unplaced).
  const std::vector<std::uint32_t> keys = {unplaced_sheet, 1, 0, unplaced_sheet};
  const SheetNumbers sheets{keys};
  U64s genes = iota(4);
  sort_stable(genes, [&](auto a, auto b) { return sheet_number_order(sheets, a, b); });
  EXPECT_EQ(genes, (U64s{2, 1, 0, 3}));

  // (h 10, w 5), (h 10, w 7), (does not fit, however large its record), (h 12, w 1).
  const std::vector<RowSize> sizes = {{true, 5, 10}, {true, 7, 10}, {false, 100, 100}, {true, 1, 12}};
  U64s rows = iota(4);
  sort_stable(rows, [&](auto a, auto b) { return rows_order(sizes, a, b); });
  EXPECT_EQ(rows, (U64s{3, 1, 0, 2}));
}

TEST(NestOrders, BreakpointsDropNearDuplicates) {
  std::vector<double> v = {2.0, 1e-9, 5e-10, 0.0};
  order_breakpoints(v);
  EXPECT_EQ(v, (std::vector<double>{0.0, 1e-9, 2.0}));
}

TEST(NestOrders, VertexKeysAndHits) {
  std::vector<VertexKey> keys = {{1, -2}, {-5, 9}, {1, -7}, {-5, -9}};
  sort_stable(keys, vertex_key_order);
  EXPECT_EQ(keys, (std::vector<VertexKey>{{-5, -9}, {-5, 9}, {1, -7}, {1, -2}}));
  U64s hits = {9, 2, 7};
  sort_stable(hits, overlap_hit_order);
  EXPECT_EQ(hits, (U64s{2, 7, 9}));
}

TEST(NestOrders, LatticeCandidateNearTies) {
  // Axis 1: a lattice whose first vector has no y component goes first among
  // nearly equal areas.
  const LatticeKeys flat_large{100.0009, {5.0, 0.0}};
  const LatticeKeys slanted_small{100.0, {5.0, 2.0}};
  EXPECT_TRUE(lattice_candidate_order(1, flat_large, slanted_small));
  EXPECT_FALSE(lattice_candidate_order(1, slanted_small, flat_large));
  // The same pair on axis 0: neither has a zero x component, area decides.
  EXPECT_TRUE(lattice_candidate_order(0, slanted_small, flat_large));
  // 100 and 100.002 are not near: by area.
  const LatticeKeys flat_far{100.002, {5.0, 0.0}};
  EXPECT_TRUE(lattice_candidate_order(1, slanted_small, flat_far));
  EXPECT_FALSE(lattice_candidate_order(1, flat_far, slanted_small));
  // Below 1 the tolerance uses 1.0: 0.5 and 0.500009 are near, 0.50002 not.
  EXPECT_TRUE(lattice_candidate_order(1, {0.500009, {1.0, 0.0}}, {0.5, {1.0, 1.0}}));
  EXPECT_FALSE(lattice_candidate_order(1, {0.50002, {1.0, 0.0}}, {0.5, {1.0, 1.0}}));
  // Both with a zero component: area decides.
  EXPECT_TRUE(lattice_candidate_order(1, {0.5, {1.0, 0.0}}, {0.500009, {1.0, 0.0}}));
}

TEST(NestOrders, NearTieChainsSortToAPermutation) {
  torvane::base::Xoshiro256pp rng(3);
  for (int round = 0; round < 50; ++round) {
    std::vector<std::pair<LatticeKeys, int>> list;
    const std::size_t n = 1 + rng.below(300);
    double area = 50.0;
    for (std::size_t i = 0; i < n; ++i) {
      area += rng.unit_f64() * 1e-3;  // chains of neighbours within the tolerance
      const bool flat = rng.below(2) == 0;
      list.push_back({{area, {1.0, flat ? 0.0 : 1.0}}, static_cast<int>(i)});
    }
    const int axis = static_cast<int>(rng.below(2));
    sort_stable(list, [&](const auto& a, const auto& b) { return lattice_candidate_order(axis, a.first, b.first); });
    std::vector<int> seen;
    for (const auto& e : list) seen.push_back(e.second);
    std::sort(seen.begin(), seen.end());
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(seen[i], static_cast<int>(i));
  }
}

TEST(NestOrders, TotalOrderOfFloatKeys) {
  const double inf = std::numeric_limits<double>::infinity();
  const double neg_nan = std::bit_cast<double>(0xFFF8'0000'0000'0000ull);
  const double pos_nan = std::bit_cast<double>(0x7FF8'0000'0000'0000ull);
  const std::vector<double> ascending = {neg_nan, -inf, -1.0, -0.0, 0.0, 1.0, inf, pos_nan};
  // A smaller-first order (items) and a larger-first order (parts) over the
  // same keys give the ascending and the descending list.
  U64s items = {4, 7, 0, 2, 6, 1, 5, 3};
  const ItemAreas item_ctx{ascending};
  sort_stable(items, [&](auto a, auto b) { return item_area_order(item_ctx, a, b); });
  EXPECT_EQ(items, iota(8));
  U64s parts = items;
  sort_stable(parts, [&](auto a, auto b) { return part_area_order(ascending, a, b); });
  EXPECT_EQ(parts, (U64s{7, 6, 5, 4, 3, 2, 1, 0}));
  // Keys are equal only when bit-identical: two NaNs of different payloads
  // are distinct keys, two identical ones tie and keep input order.
  const double other_nan = std::bit_cast<double>(0x7FF8'0000'0000'0001ull);
  const std::vector<double> nans = {other_nan, pos_nan, pos_nan};
  U64s tied = {2, 0, 1};
  sort_stable(tied, [&](auto a, auto b) { return item_area_order(ItemAreas{nans}, a, b); });
  EXPECT_EQ(tied, (U64s{2, 1, 0}));
  EXPECT_EQ(box_longer_side({{0, 0}, {3, std::nan("")}}), 3.0);
  EXPECT_EQ(box_longer_side({{0, 0}, {3, 4}}), 4.0);
}

}  // namespace
