#include "collision/convex_hull.hpp"

#include <algorithm>
#include <cmath>

namespace torvane::collision {
namespace {

// Appends p to the chain after dropping the points that would not turn left.
// A NaN cross product keeps the last point.
void extend_chain(std::vector<Point>& chain, Point p) {
  while (chain.size() >= 2) {
    Point prev = chain[chain.size() - 2];
    Point last = chain.back();
    if (cross(last - prev, p - prev) <= 0.0f) chain.pop_back();
    else break;
  }
  chain.push_back(p);
}

}  // namespace

std::vector<Point> convex_hull(std::span<const Point> points) {
  std::vector<Point> sorted(points.begin(), points.end());
  // By x alone; equal x keeps the given order, NaN x last.
  std::stable_sort(sorted.begin(), sorted.end(), [](const Point& a, const Point& b) {
    if (std::isnan(a.x)) return false;
    if (std::isnan(b.x)) return true;
    return a.x < b.x;
  });
  return convex_hull_of_sorted(sorted);
}

std::vector<Point> convex_hull_of_sorted(std::span<const Point> sorted) {
  if (sorted.size() < 2) return {};
  std::vector<Point> lower, upper;
  lower.reserve(sorted.size());
  upper.reserve(sorted.size());
  for (const Point& p : sorted) extend_chain(lower, p);
  for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) extend_chain(upper, *it);
  std::vector<Point> hull;
  hull.reserve(lower.size() + upper.size() - 2);
  hull.assign(lower.begin(), lower.end() - 1);
  hull.insert(hull.end(), upper.begin(), upper.end() - 1);
  return hull;
}

std::vector<std::uint64_t> convex_hull_indices(const SimplePolygon& poly) {
  std::vector<std::uint64_t> out;
  for (const Point& h : convex_hull(poly.points)) {
    auto it = std::find(poly.points.begin(), poly.points.end(), h);
    out.push_back(static_cast<std::uint64_t>(it - poly.points.begin()));
  }
  return out;
}

}  // namespace torvane::collision
