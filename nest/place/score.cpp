/*
 * Turns the parts box of a layout's last sheet into a compactness value and ranks whole layouts by
 * it once unplaced area and sheet count tie. The progress test shares those first two steps but
 * then asks for a relative drop in gather score, so a better layout need not count as progress.
 */
#include "nest/place/score.hpp"

#include <algorithm>
#include <cmath>

namespace torvane::nest {

namespace {

// max(|a|, |b|, 1), a NaN magnitude ignored.
double magnitude(double a, double b) {
  double m = 1.0;
  for (double v : {std::abs(a), std::abs(b)})
    if (v > m) m = v;
  return m;
}

// -1 when a's value decides for a, 1 for b, 0 when they tie within 1e-9.
int relative_compare(double a, double b) {
  // Negated so that a NaN difference ties. Infinity against a finite value ties too, as the
  // tolerance is then infinite; worst_score loses earlier, on unplaced area.
  if (!(std::abs(a - b) > 1e-9 * magnitude(a, b))) return 0;
  return a < b ? -1 : 1;
}

}  // namespace

LayoutScore worst_score() {
  const double inf = std::numeric_limits<double>::infinity();
  return {inf, std::numeric_limits<std::uint32_t>::max(), inf, inf, inf};
}

bool score_better(const LayoutScore& a, const LayoutScore& b) {
  if (std::abs(a.unplaced_area - b.unplaced_area) > 1e-6) return a.unplaced_area < b.unplaced_area;
  if (a.sheets_used != b.sheets_used) return a.sheets_used < b.sheets_used;
  for (auto [x, y] : {std::pair{a.gather_score, b.gather_score}, std::pair{a.box_area, b.box_area},
                      std::pair{a.last_sheet_area, b.last_sheet_area}})
    if (int c = relative_compare(x, y); c != 0) return c < 0;
  return false;
}

bool counts_as_progress(const LayoutScore& next, const ProgressMark& mark) {
  if (!mark.score) return true;
  const LayoutScore& old = *mark.score;
  if (std::abs(next.unplaced_area - old.unplaced_area) > 1e-6) return next.unplaced_area < old.unplaced_area;
  if (next.sheets_used != old.sheets_used) return next.sheets_used < old.sheets_used;
  return next.gather_score < 0.999 * old.gather_score;
}

GatherMeasure gather_measure(Gather gather, const kernel::Rect& usable, const std::optional<kernel::Rect>& parts_box) {
  if (!parts_box) return {};
  const kernel::Rect& b = *parts_box;
  const bool from_right = gather == Gather::bottom_right || gather == Gather::top_right;
  const bool from_top = gather == Gather::top_left || gather == Gather::top_right;
  // Measured from the sheet's edge, so a gap before the parts counts: a box from 10 to 60 on a
  // sheet starting at 0 gives 60.
  const double a = from_right ? usable.max.x - b.min.x : b.max.x - usable.min.x;
  const double h = from_top ? usable.max.y - b.min.y : b.max.y - usable.min.y;
  GatherMeasure m;
  m.box_area = a * h;
  if (gather == Gather::bottom) {
    m.gather_score = h;
  } else if (gather == Gather::left) {
    m.gather_score = a;
  } else {
    // Elongated boxes pay extra: 200 by 100 has ratio 2, factor 1.105 and score 22100. The 1e-9
    // floor avoids dividing by a zero extent.
    const double ratio = std::max(a, h) / std::max(std::min(a, h), 1e-9);
    m.gather_score = a * h * (1.0 + 0.15 * std::max(0.0, ratio - 1.3));
  }
  return m;
}

}  // namespace torvane::nest
