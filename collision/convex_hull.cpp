#include "collision/convex_hull.hpp"

#include <algorithm>
#include <cmath>

namespace torvane::collision {
namespace {

// Appends p to the chain of `size` points after dropping the points that
// would not turn left; the chain has room for every point. A NaN cross
// product keeps the last point.
inline void extend_chain(Point* chain, std::size_t& size, Point p) {
  while (size >= 2) {
    const Point prev = chain[size - 2];
    const Point last = chain[size - 1];
    if (cross(last - prev, p - prev) <= 0.0f) --size;
    else break;
  }
  chain[size++] = p;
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
  // The lower chain, then the upper one after it, in one buffer.
  const std::size_t n = sorted.size();
  std::vector<Point> chains(2 * n);
  std::size_t lower = 0, upper = 0;
  for (const Point& p : sorted) extend_chain(chains.data(), lower, p);
  for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) extend_chain(chains.data() + n, upper, *it);
  std::vector<Point> hull;
  hull.reserve(lower + upper - 2);
  hull.assign(chains.begin(), chains.begin() + static_cast<std::ptrdiff_t>(lower - 1));
  hull.insert(hull.end(), chains.begin() + static_cast<std::ptrdiff_t>(n),
              chains.begin() + static_cast<std::ptrdiff_t>(n + upper - 1));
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
