/*
 * Converts between bevel angle and head tilt by piecewise linear lookup in the user's table. Both
 * directions sort references by the key they search on, find a place with place_in, then either
 * carry an end row's correction outward or blend two neighbouring rows. No state is kept between
 * calls.
 */
#include "cam/bevel/bevel_table.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/order.hpp"

namespace torvane::cam {

namespace {

using RowRefs = std::vector<std::reference_wrapper<const core::BevelRow>>;

RowRefs sorted_rows(std::span<const core::BevelRow> rows, double core::BevelRow::*key) {
  RowRefs refs(rows.begin(), rows.end());
  // The stable sort leaves rows with equal keys in the user's order, which settles which of them
  // an end lookup takes.
  std::stable_sort(refs.begin(), refs.end(), [key](const core::BevelRow& a, const core::BevelRow& b) {
    return base::total_less(a.*key, b.*key);
  });
  return refs;
}

// Where x falls among the sorted keys: an end row, or the pair (j, j + 1)
// with the fraction between them.
struct TablePlace {
  const core::BevelRow* end = nullptr;
  std::size_t j = 0;
  double t = 0.0;
};

// Needs a non-empty list; both callers answer an empty table before they get here.
TablePlace place_in(const RowRefs& refs, double x, double core::BevelRow::*key) {
  TablePlace p;
  if (x <= refs.front().get().*key) {
    p.end = &refs.front().get();
    return p;
  }
  if (x >= refs.back().get().*key) {
    p.end = &refs.back().get();
    return p;
  }
  for (std::size_t j = 0; j + 1 < refs.size(); ++j) {
    if (x <= refs[j + 1].get().*key) {
      p.j = j;
      break;
    }
  }
  const double k0 = refs[p.j].get().*key;
  const double span = refs[p.j + 1].get().*key - k0;
  // Two rows with the same key have no span; the fraction is then 0 instead of a division by zero.
  p.t = span > 0 ? (x - k0) / span : 0.0;
  return p;
}

double lerp(double a, double b, double t) { return a + (b - a) * t; }

}  // namespace

RowRefs rows_by_angle(std::span<const core::BevelRow> rows) { return sorted_rows(rows, &core::BevelRow::angle_deg); }
RowRefs rows_by_tilt(std::span<const core::BevelRow> rows) { return sorted_rows(rows, &core::BevelRow::tilt_deg); }

core::BevelRow bevel_row_for_angle(std::span<const core::BevelRow> rows, double angle_deg,
                                   double default_kerf_mm, double default_feed_mm_min) {
  if (rows.empty()) {
    return {angle_deg, angle_deg, default_kerf_mm, default_feed_mm_min * std::cos(angle_deg * std::numbers::pi / 180),
            0.0};
  }
  const RowRefs refs = rows_by_angle(rows);
  const TablePlace p = place_in(refs, angle_deg, &core::BevelRow::angle_deg);
  if (p.end) {
    const core::BevelRow& e = *p.end;
    return {angle_deg, angle_deg + (e.tilt_deg - e.angle_deg), e.kerf_mm, e.feed_mm_min, e.offset_mm};
  }
  const core::BevelRow& a = refs[p.j];
  const core::BevelRow& b = refs[p.j + 1];
  // What gets blended is the correction, tilt minus angle. With rows 30/32 and 50/56 (angle/tilt),
  // a request for 40 has t = 0.5 and corrections 2 and 6, so the tilt is 40 + 2 + 2 = 44.
  const double da = a.tilt_deg - a.angle_deg;
  const double db = b.tilt_deg - b.angle_deg;
  return {angle_deg, angle_deg + da + (db - da) * p.t, lerp(a.kerf_mm, b.kerf_mm, p.t),
          lerp(a.feed_mm_min, b.feed_mm_min, p.t), lerp(a.offset_mm, b.offset_mm, p.t)};
}

double bevel_angle_for_tilt(std::span<const core::BevelRow> rows, double tilt_deg) {
  if (rows.empty()) return tilt_deg;
  const RowRefs refs = rows_by_tilt(rows);
  const TablePlace p = place_in(refs, tilt_deg, &core::BevelRow::tilt_deg);
  // Undoes the end-row rule of bevel_row_for_angle: below a first row of angle 30 and tilt 32, a
  // tilt of 20 gives 20 - 2 = 18.
  if (p.end) return tilt_deg - (p.end->tilt_deg - p.end->angle_deg);
  const core::BevelRow& a = refs[p.j];
  const core::BevelRow& b = refs[p.j + 1];
  return lerp(a.angle_deg, b.angle_deg, p.t);
}

}  // namespace torvane::cam
