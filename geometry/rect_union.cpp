/*
 * Measures the area that rectangles cover together by cutting the plane into vertical strips at
 * their left and right edges. Each strip adds its width times the merged length of the y intervals
 * crossing it.
 */
#include "geometry/rect_union.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include "base/order.hpp"

namespace torvane::geometry {
namespace {

struct Interval {
  double start;
  double end;
};

// Length of the union of intervals sorted by start.
double covered_length(const std::vector<Interval>& sorted) {
  // Starting at minus infinity makes the first interval count whole. For 0-4, 1-3 and 3-6 the
  // steps add 4, 0 and 2.
  double reach = -std::numeric_limits<double>::infinity();
  double length = 0.0;
  for (const Interval& iv : sorted) {
    if (iv.end > reach) {
      length += iv.end - std::max(iv.start, reach);
      reach = iv.end;
    }
  }
  return length;
}

}  // namespace

double rect_union_area(std::span<const kernel::Rect> rectangles) {
  std::vector<kernel::Rect> kept;
  kept.reserve(rectangles.size());
  for (const kernel::Rect& r : rectangles) {
    const double w = std::max(r.max.x - r.min.x, 0.0);
    const double h = std::max(r.max.y - r.min.y, 0.0);
    // A NaN side makes this comparison false, so such a rectangle is dropped too.
    if (w * h > 0.0) kept.push_back(r);
  }

  std::vector<double> xs;
  xs.reserve(kept.size() * 2);
  for (const kernel::Rect& r : kept) {
    xs.push_back(r.min.x);
    xs.push_back(r.max.x);
  }
  std::sort(xs.begin(), xs.end(), base::TotalLess{});
  xs.erase(std::unique(xs.begin(), xs.end(),
                       [](double a, double b) { return base::total_cmp(a, b) == 0; }),
           xs.end());
  if (xs.size() < 2) return 0.0;

  double area = 0.0;
  std::vector<Interval> spans;
  for (std::size_t k = 0; k + 1 < xs.size(); ++k) {
    const double x0 = xs[k], x1 = xs[k + 1];
    spans.clear();
    for (const kernel::Rect& r : kept) {
      // No kept rectangle begins or ends inside a strip, so each either spans it fully or misses
      // it.
      if (r.min.x <= x0 && r.max.x >= x1) spans.push_back({r.min.y, r.max.y});
    }
    // The merging below relies on this order of starts.
    std::stable_sort(spans.begin(), spans.end(), [](const Interval& a, const Interval& b) {
      return base::total_less(a.start, b.start);
    });
    area += (x1 - x0) * covered_length(spans);
  }
  return area;
}

}  // namespace torvane::geometry
