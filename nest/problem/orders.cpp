/*
 * Answers which of two records goes first in the nester's stable sorts. Float keys mostly go
 * through total_order_key, which gives NaN and signed zeros a fixed place where plain `<` would
 * answer inconsistently. Orders with several keys read the next one only on a tie, and those
 * ending in an index never tie two different entries. The others answer false both ways on equal
 * keys, so such records stay in the order they came in.
 */
#include "nest/problem/orders.hpp"

#include <cmath>

#include "nest/problem/plane_math.hpp"

namespace torvane::nest {

namespace {

using base::total_order_key;

// -1 when a's key goes first under "larger first", 1 when b's does, 0 on
// equal bits.
int larger_first(double a, double b) {
  // The keys are compared, not subtracted: the difference of two 64-bit keys can overflow.
  const std::int64_t ka = total_order_key(a);
  const std::int64_t kb = total_order_key(b);
  return ka > kb ? -1 : (ka < kb ? 1 : 0);
}

bool smaller_first(double a, double b) { return total_order_key(a) < total_order_key(b); }

double box_area(const kernel::Rect& r) { return (r.max.x - r.min.x) * (r.max.y - r.min.y); }

}  // namespace

bool area_order(const PartAreas& ctx, std::uint64_t a, std::uint64_t b) {
  const std::uint64_t pa = ctx.instance_part[a];
  const std::uint64_t pb = ctx.instance_part[b];
  if (int c = larger_first(ctx.footprint_area[pa], ctx.footprint_area[pb]); c != 0) return c < 0;
  // Keeps the copies of one part together when two parts have equal areas. With instances 0 and 2
  // of part 0 and instance 1 of part 1, the order is 0, 2, 1; area_instance_order gives 0, 1, 2.
  if (pa != pb) return pa < pb;
  return a < b;
}

bool copies_then_area_order(const PartAreas& ctx, std::span<const std::uint64_t> copy_counts, std::uint64_t a,
                            std::uint64_t b) {
  const std::uint64_t ca = copy_counts[ctx.instance_part[a]];
  const std::uint64_t cb = copy_counts[ctx.instance_part[b]];
  if (ca != cb) return ca > cb;
  return area_order(ctx, a, b);
}

bool area_instance_order(const PartAreas& ctx, std::uint64_t a, std::uint64_t b) {
  const double aa = ctx.footprint_area[ctx.instance_part[a]];
  const double ab = ctx.footprint_area[ctx.instance_part[b]];
  if (int c = larger_first(aa, ab); c != 0) return c < 0;
  return a < b;
}

bool part_area_order(std::span<const double> footprint_area, std::uint64_t a, std::uint64_t b) {
  return larger_first(footprint_area[a], footprint_area[b]) < 0;
}

double box_longer_side(const kernel::Rect& box) {
  const double w = box.max.x - box.min.x;
  const double h = box.max.y - box.min.y;
  return (std::isnan(h) || w > h) ? w : h;
}

bool sheet_number_order(const SheetNumbers& ctx, std::uint64_t instance_a, std::uint64_t instance_b) {
  // unplaced_sheet is the largest 32-bit value, so unplaced copies go last.
  return ctx.sheet_key[instance_a] < ctx.sheet_key[instance_b];
}

bool key_first_order(const base::F64Pair& a, const base::F64Pair& b) { return smaller_first(a.key, b.key); }

bool reach_order(const ReachEntry& a, const ReachEntry& b) { return larger_first(a.reach, b.reach) < 0; }

bool diagonal_length_order(std::span<const kernel::P> points, const Diagonal& a, const Diagonal& b) {
  auto length = [&](const Diagonal& d) {
    const double dx = points[d.a].x - points[d.b].x;
    const double dy = points[d.a].y - points[d.b].y;
    return std::sqrt(dx * dx + dy * dy);
  };
  // Equal lengths tie, so convex_decompose tries those diagonals in the order it found them.
  return larger_first(length(a), length(b)) < 0;
}

bool fill_region_order(const kernel::Rect& a, const kernel::Rect& b) {
  return larger_first(box_area(a), box_area(b)) < 0;
}

bool rows_order(std::span<const RowSize> sizes, std::uint64_t a, std::uint64_t b) {
  const RowSize& ra = sizes[a];
  const RowSize& rb = sizes[b];
  const double ha = ra.fits ? ra.h : 0.0;
  const double hb = rb.fits ? rb.h : 0.0;
  if (int c = larger_first(ha, hb); c != 0) return c < 0;
  const double wa = ra.fits ? ra.w : 0.0;
  const double wb = rb.fits ? rb.w : 0.0;
  if (int c = larger_first(wa, wb); c != 0) return c < 0;
  return a < b;
}

bool scaled_lattice_order(const LatticeTrial& a, const LatticeTrial& b) {
  return smaller_first(a.pitch * a.height, b.pitch * b.height);
}

bool pair_offset_order(const PairOffset& a, const PairOffset& b) { return smaller_first(a.hull_area, b.hull_area); }

bool lattice_candidate_order(int axis, const LatticeKeys& a, const LatticeKeys& b) {
  const double ka = a.area_per_copy;
  const double kb = b.area_per_copy;
  const double m = max_ignoring_nan(ka, kb);
  // Relative above an area of 1, absolute below it. For areas 200 and 200.001 the tolerance is
  // about 0.002, so they count as near ties and the axis test decides; 200 and 200.01 are compared
  // by area alone. A NaN area fails the `<=` below and goes straight to the key comparison.
  const double tol = (std::isnan(m) ? 1.0 : (m > 1.0 ? m : 1.0)) * 1e-5;
  if (std::abs(ka - kb) <= tol) {
    const double ca = axis == 1 ? a.a.y : a.a.x;
    const double cb = axis == 1 ? b.a.y : b.a.x;
    const bool za = std::abs(ca) < 1e-9;
    const bool zb = std::abs(cb) < 1e-9;
    if (za != zb) return za;
  }
  return smaller_first(ka, kb);
}

bool item_area_order(const ItemAreas& ctx, std::uint64_t a, std::uint64_t b) {
  return smaller_first(ctx.area[a], ctx.area[b]);
}

void order_breakpoints(std::vector<double>& values) {
  base::stable_sort_f64_levels(values);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Measured from the last kept value, not the previous one, so a chain of close values is
    // thinned, not collapsed: of 0, 0.6e-9 and 1.2e-9 the first and last stay.
    if (kept > 0 && values[i] - values[kept - 1] < 1e-9) continue;
    values[kept++] = values[i];
  }
  values.resize(kept);
}

bool vertex_key_order(const VertexKey& a, const VertexKey& b) {
  if (a.x != b.x) return a.x < b.x;
  return a.y < b.y;
}

bool overlap_hit_order(std::uint64_t a, std::uint64_t b) { return a < b; }

}  // namespace torvane::nest
